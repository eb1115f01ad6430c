#include "listings/listingstore.h"
