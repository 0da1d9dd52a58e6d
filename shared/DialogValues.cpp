#include "shared/DialogValues.h"

int32_t gEditedDepth = 0;
