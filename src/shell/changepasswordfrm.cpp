#include "shell/changepasswordfrm.h"
