#include "listings/listingtext.h"
