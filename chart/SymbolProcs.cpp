#include "chart/SymbolProcs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chart/ChartState.h"
#include "shared/Globals.h"
#include "shared/Settings.h"

SymbolPrimitives gSymbolPrimitives;

namespace {
enum : int { kAttrQuality69 = 69, kAttrQuality92 = 92, kAttrQuality111 = 111, kAttrMark = 124 };
enum : int { kAttrDepthValue = 113, kAttrSounding = 116 };

struct Quality {
    int b69 = 0, b92 = 0, b111 = 0;
};
Quality ReadQuality(const GdbObject& obj) {
    Quality q;
    uint8_t b = 0;
    if (obj.getAttrByte(kAttrQuality69, b)) q.b69 = b;
    if (obj.getAttrByte(kAttrQuality92, b)) q.b92 = b;
    std::vector<int32_t> list;
    if (obj.getAttrList(kAttrQuality111, list) && !list.empty()) q.b111 = uint8_t(list.front());
    return q;
}
}  // namespace

unsigned SymbolProcsToInstall(int chartLevel, bool notMetres, bool allContours, bool allSoundings) {
    unsigned procs = kProcPlainLine;
    if (chartLevel > 1 || notMetres) {
        if (!(allContours && !notMetres)) procs |= kProcContours;
        if (!(allSoundings && !notMetres)) procs |= kProcSoundings;
    }
    return procs;
}

double SoundingDisplayValue(double raw, bool fromSet) {
    if (fromSet && raw > 12000) raw = (raw - 12000) * 10;
    double v = raw * gDepthUnitFactor;
    if (gDepthNotMetres && v > 10) v = std::trunc(v);
    return v;
}

int MarkGlyph(int mark) {
    switch (mark) {
        case 1: case 2: return 75;
        case 3: return 76;
        case 4: return 74;
        case 5: return 77;
        default: return 0;
    }
}

void SymbolProcLabelledLine(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj) {
    double v = 0;
    if (!obj.getAttr(kAttrDepthValue, v)) return;
    if (gDepthNotMetres) v = v * 10 * gDepthUnitFactor;
    if (!gSettings.allContours && v > gDepthDrawLimit) return;
    const TRect& b = mobj.boundingBox();
    if ((std::abs(b.right - b.left) <= 30 && std::abs(b.bottom - b.top) <= 30) || ctx.modeWord() == 0x8000) {
        gSymbolPrimitives.simpleLine(ctx, mobj, kClrDepCn, 1, 0);
        return;
    }
    char label[24];
    std::snprintf(label, sizeof label, " %d ", int(v));
    StyledLine line;
    line.text = label;
    line.textFlags = 0x40;
    line.textColour = kClrDepCn;
    line.lineColour = kClrDepCn;
    line.repeat = 400;
    gSymbolPrimitives.complexLine(ctx, mobj, line);
}

void SymbolProcSounding(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj) {
    if (ctx.detailLevel() < -1) return;
    const Quality q = ReadQuality(obj);
    if (mobj.kind() == 1) {
        double raw = 0;
        if (!obj.getAttr(kAttrSounding, raw)) return;
        const double v = SoundingDisplayValue(raw, false);
        if (!gSettings.allSoundings && v > gDepthDrawLimit) return;
        const TPoint p = mobj.point();
        gSymbolPrimitives.soundValue(ctx, p.x, p.y, v, q.b69, q.b92, q.b111, 0, 0);
        return;
    }
    if (mobj.kind() != 6) return;
    for (int i = 0; i < mobj.count(); ++i) {
        const double v = SoundingDisplayValue(double(mobj.depths()[i]), true);
        if (!gSettings.allSoundings && v > gDepthDrawLimit) continue;
        const TPoint p = mobj.points()[i];
        gSymbolPrimitives.soundValue(ctx, p.x, p.y, v, q.b69, q.b92, q.b111, 0, 0);
    }
}

void SymbolProcMarkedSounding(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj) {
    if (ctx.detailLevel() < -1) return;
    const Quality q = ReadQuality(obj);
    if (mobj.kind() != 1) return;
    uint8_t mark = 0;
    obj.getAttrByte(kAttrMark, mark);
    const TPoint p = mobj.point();
    double raw = 0;
    if (obj.getAttr(kAttrSounding, raw)) {
        double v = raw * gDepthUnitFactor;
        if (!gSettings.allSoundings && v > gDepthDrawLimit) return;
        const int x = mark != 0 ? p.x + 10 : p.x;
        if (gDepthNotMetres && v > 10) v = std::trunc(v);
        gSymbolPrimitives.soundValue(ctx, x, p.y, v, q.b69, q.b92, q.b111, 0, 0);
    }
    const int glyph = MarkGlyph(mark);
    if (glyph == 0) return;
    gSymbolPrimitives.selFont(ctx, 35);
    gSymbolPrimitives.charXY(ctx, kClrChBlk, p.x, p.y, glyph);
}

void SymbolProcPlainLine(TMapContext& ctx, const GdbObject&, const MapObject& mobj) {
    gSymbolPrimitives.simpleLine(ctx, mobj, kClrChBlk, 1, 0);
}
