// Stored objects on the chart: drawing, hit tests and labels of the
// navigator's objects. They draw nothing until that drawing is built.
#include "store/DbaseWin.h"

void DbaseWin::ScanUserObjects(TDC&, int32_t) {}
void DbaseWin::DrawUserObject(TDC&, int32_t, int32_t) {}
void DbaseWin::DrawActiveRoute(TDC&) {}
void DbaseWin::DrawObjectLabel(TDC&, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, uint8_t) {}
