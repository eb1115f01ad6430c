#include "listings/exchange.h"
