// The user colours as chart-palette colours, following the colour scheme.
#include "chart/ChartState.h"
#include "platform/chart/Present.h"

uint32_t GetObjectColor(int index) {
    int entry;
    switch (index) {
        case 2: entry = kClrChBlu; break;
        case 3: entry = kClrChGrn; break;
        case 4: entry = gPaletteScheme == 0 ? kClrLitYw : kClrChYlw; break;
        case 5: entry = kClrChMgd; break;
        case 6: entry = kClrChBlk; break;
        default: entry = kClrChRed; break;
    }
    return ChartColor(entry).GetValue();
}
