#include "chart/MapWindow.h"

// The floating tool palettes are not built yet: the dialogs' NEW / EDIT
// closes them and nothing opens.
void TMapWindow::OpenSymbolPalette() {}
void TMapWindow::OpenLinePalette() {}
