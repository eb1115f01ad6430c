#include "shell/changeuserfrm.h"
