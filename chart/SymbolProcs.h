#pragma once
// The program's own drawing of four object classes while the chart layer is
// drawn: depth contours with their depth, soundings in the display unit down
// to the depth limit, soundings with a mark glyph, and one plain line class.
#include "platform/chart/ChartDb.h"
#include "platform/chart/Map.h"
#include "platform/chart/Present.h"

inline constexpr int kClassContour = 45;
inline constexpr int kClassSounding = 147;
inline constexpr int kClassMarkedSounding = 168;
inline constexpr int kClassPlainLine = 132;

void SymbolProcLabelledLine(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj);
void SymbolProcSounding(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj);
void SymbolProcMarkedSounding(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj);
void SymbolProcPlainLine(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj);

// Which procedures one drawing of the chart layer installs, as bits: 1 the
// contours (45), 2 the soundings (147 and 168), 4 the plain line (132).
enum : unsigned { kProcContours = 1, kProcSoundings = 2, kProcPlainLine = 4 };
unsigned SymbolProcsToInstall(int chartLevel, bool depthNotMetres, bool allContours, bool allSoundings);

// A sounding in the display unit: `raw` tenths of a metre (a sounding set's
// raw values above 12000 are stored as (value - 12000) metres).
double SoundingDisplayValue(double raw, bool fromSet);
// Glyph of a mark code, 0 for none.
int MarkGlyph(int mark);

// The engine primitives the procedures draw with; replaceable so that what
// they draw can be watched.
struct SymbolPrimitives {
    void (*simpleLine)(TMapContext&, const MapObject&, int colourEntry, int width, int style) = prSimpleLine;
    void (*complexLine)(TMapContext&, const MapObject&, const StyledLine&) = prComplexLine;
    void (*soundValue)(TMapContext&, int x, int y, double value, int b69, int b92, int b111, int, int) =
        _DrawSoundValue;
    void (*selFont)(TMapContext&, int font) = GD_SelFont;
    void (*charXY)(TMapContext&, int colourEntry, int x, int y, int glyph) = GD_CharXY;
};
extern SymbolPrimitives gSymbolPrimitives;
