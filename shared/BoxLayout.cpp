#include "shared/BoxLayout.h"

InfoBoxLayout gBoxLayout{};
uint8_t gDialogOpen = 0;
