#include "shell/mainfrm.h"
