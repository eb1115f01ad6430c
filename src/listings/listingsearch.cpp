#include "listings/listingsearch.h"
