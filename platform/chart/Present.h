#pragma once
// The presentation library: how each object class is drawn (rules read from
// a text file of our own, "INT1Pres"), the symbol procedures that replace a
// rule while installed, the drawing context and the drawing primitives. All
// drawing goes through a device context in palette-index colours taken
// from the colour map.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/chart/Geo.h"
#include "platform/gdi/Gdi.h"

class Map;
class MapObject;
class GdbObject;
class TGdbDictionary;
class TMapContext;
struct ChartShare;
struct CellObject;
struct CellData;

// Colour map: one 32-bit entry per colour token; the low 16 bits are the
// chart palette index. Entry numbers below are those the program uses.
enum ChartColour : int {
    kClrChBlk = 0, kClrChGrd = 1, kClrChRed = 2, kClrChWht = 3, kClrChGrn = 4, kClrChGrf = 5, kClrDepCn = 6,
    kClrLandA = 7, kClrCstln = 8, kClrDepDw = 9, kClrDepMd = 10, kClrChYlw = 11, kClrLitYw = 12, kClrDepMs = 13,
    kClrChMgd = 14, kClrChBlu = 15, kClrDepVs = 16, kClrDepIt = 17, kClrLandF = 18, kClrSndg1 = 19, kClrNoDta = 20,
    kClrUInfB = 21, kClrSndg2 = 22, kClrLitRd = 23, kClrLitGn = 24, kClrChMgf = 25, kClrTrfCd = 26, kClrResBl = 27,
    kClrChBrn = 28, kClrChCor = 29, kClrDepSc = 30, kColourTokens = 31
};
extern const uint32_t _anSp57ColorsMap[kColourTokens];
extern const char* const kColourTokenNames[kColourTokens];
// The palette-index colour of a colour-map entry (0x1000000 + index).
TColor ChartColor(int entry);
// Entry number of a token name ("DEPCN"), or -1.
int ColourTokenByName(const std::string& name);

using SymbProc = void (*)(TMapContext& ctx, const GdbObject& obj, const MapObject& mobj);

struct PresRule {
    int fill = -1;  // colour entry, or -1
    bool depthFill = false;  // shade by the context's depth steps
    int line = -1, lineWidth = 1, lineStyle = PS_SOLID;
    std::string symbol;  // point symbol name
    int symbolColour = kClrChBlk;
    int textAttr = 0;    // attribute drawn as a label, 0 none
    bool sounding = false;
};

class TPresLib {
public:
    // Reads the rules file `name` in `dir`; without it every class gets a
    // plain default look (and one log line).
    TPresLib(const TGdbDictionary* dict, const char* name, const char* dir);
    TPresLib();  // built-in rules only
    ~TPresLib();
    TPresLib(const TPresLib&) = delete;
    TPresLib& operator=(const TPresLib&) = delete;

    // Installs a procedure for a class (null: back to the rule) and returns
    // the one it replaces.
    SymbProc setSymbProcedure(int classCode, SymbProc proc);
    SymbProc symbProcedure(int classCode) const;
    const PresRule* rule(int classCode) const;
    bool parse(const std::string& text, std::string* error = nullptr);
    bool isLoaded() const { return !rules_.empty(); }

    // The presentation drawing contexts use unless told otherwise.
    static TPresLib* active();
    static void setActive(TPresLib* p);

private:
    std::unordered_map<int, PresRule> rules_;
    std::unordered_map<int, SymbProc> procs_;
};

// Styled line for prComplexLine: a line element and a repeated text element.
struct StyledLine {
    std::string text;
    unsigned textFlags = 0;
    int textColour = kClrChBlk;
    int lineColour = kClrChBlk;
    int lineWidth = 1;
    int lineStyle = PS_SOLID;
    int repeat = 400;  // pixels between labels
};

// A text of the chart: a name, a light description, a label, a sounding or
// a contour's depth. Texts are gathered while objects are drawn and placed
// when the context ends, after every area and line, by their group: each
// where it covers no text placed before it and no point symbol, or left out.
struct ChartText {
    // Placement order, most important first: light descriptions, names of
    // aids and lights, other names and labels, names of areas, soundings and
    // the depths along contours.
    enum Group : uint8_t { kLight = 0, kName = 1, kOther = 2, kArea = 3, kSounding = 4, kContour = 5 };
    std::string text;  // Latin-1
    TPoint anchor;     // view coordinates of the object's point or of its area's middle
    Group group = kOther;
    int classCode = 0;
    const CellObject* owner = nullptr;  // the object that gave it first
    bool shown = false;
    TRect box{};  // where it was drawn: smallest x and y, largest x and y (view coordinates, y up)
    int weight = 0;  // within its group, heavier first (a light's range)
    // Soundings and contour depths stand where their object puts them: their box is fixed.
    bool fixed() const { return group >= kSounding; }
};

// The description of a light in INT 1's abbreviations, from its character,
// signal group, colours, period, height and range ("Fl(2)WR 6s 13m 16M");
// a part out of its S-57 range is left out.
std::string LightDescription(const GdbObject& light);
// The description of the lights at one place: the sectors of one light (one
// rhythm, period and height) in one, with all their colours and ranges.
std::string LightDescription(const std::vector<const GdbObject*>& lights);

// Detail level (binary exponent of chart scale over display scale, minus
// one), details (1: lights drawn with their sectors), presentation mode
// (0 normal, 2 highlight) and up to four depth steps in metres.
class TMapContext {
public:
    TMapContext(TDC& dc, const Map& map, const GeoRect& area, int detailLevel, int details, int mode);
    ~TMapContext();
    TMapContext(const TMapContext&) = delete;
    TMapContext& operator=(const TMapContext&) = delete;

    // Names, light descriptions and labels: off unless switched on (the
    // chart layer switches them with its texts switch). Soundings and the
    // depths of contours are placed whatever the switch says.
    void setTexts(bool on) { textsOn_ = on; }
    bool texts() const { return textsOn_; }
    // Places and draws the texts gathered so far; the context does it when it ends.
    void flushTexts();
    const std::vector<ChartText>& textList() const { return texts_; }
    // The texts placed so far, handed over (their owners are for telling
    // objects apart, not for reading).
    std::vector<ChartText> takeTexts() {
        flushTexts();
        placed_ = 0;
        return std::move(texts_);
    }
    // The part of the view on the screen (view coordinates): names and light
    // descriptions are placed inside it. Without it, the drawing area.
    void setViewRect(const TRect& r) {
        viewRect_ = r;
        hasViewRect_ = true;
    }
    const TRect& textRect() const { return hasViewRect_ ? viewRect_ : viewClip_; }
    // An object whose name and light description someone else writes over
    // the chart (the object labels): the chart leaves them out.
    void hideTextsOf(const CellObject* owner) { hidden_.insert(owner); }
    // A sounding or a contour's depth label at its place, placed with the texts.
    void addSounding(int x, int y, double value, int b92, int b111);
    void addLineLabel(const std::string& text, TPoint at, int colour, bool opaque);
    // What a point symbol of the object being drawn covers: texts keep off it.
    void addSymbolBox(const TRect& covered);

    void setDepthStepCount(int n) { depthStepCount_ = std::clamp(n, 0, 4); }
    void setDepthSteps(const double* steps) {
        for (int i = 0; i < 4; ++i) depthSteps_[i] = steps[i];
    }
    void setDepthSteps(int n, const double* steps) {
        setDepthStepCount(n);
        setDepthSteps(steps);
    }
    int depthStepCount() const { return depthStepCount_; }
    double depthStep(int i) const { return depthSteps_[i]; }
    // 0x8000: lines are drawn plain (set for detail levels below -1).
    unsigned modeWord() const { return modeWord_; }
    void setModeWord(unsigned w) { modeWord_ = w; }
    void setPresentation(TPresLib* p) { pres_ = p; }

    TDC& dc() const { return dc_; }
    const Map& map() const { return map_; }
    const GeoRect& area() const { return area_; }
    int detailLevel() const { return detailLevel_; }
    int details() const { return details_; }
    int mode() const { return mode_; }
    int font() const { return font_; }
    void setFont(int f) { font_ = f; }

    // Projects the object and draws it: the class's symbol procedure when
    // one is installed, else its rule. False when nothing of it was in the area.
    bool Draw(const GdbObject& obj);

    // The area in view coordinates, widened a little: lines are cut to it.
    const TRect& viewClip() const { return viewClip_; }
    // Screen pixels per millimetre, from the map's pixel density.
    double pixelsPerMm() const { return pxPerMm_; }
    // The depth steps as the shallow contour, the safety depth and the deep
    // contour (steps 1, 2 and 4); the safety contour of a cell is its
    // shallowest contour or depth-area limit at or below the safety depth
    // (infinite when it has none).
    double shallowContour() const { return step(0); }
    double safetyDepth() const { return step(1); }
    double deepContour() const { return step(3); }
    double safetyContour(const CellData& cell);
    // Whether a projected object is a depth contour on its cell's safety contour.
    bool isSafetyContour(const MapObject& m);

    // An object of a quilted chart is drawn through its part of the view as
    // the clip. The engine's primitives lift the clip for the moment they
    // draw when all they touch, `box` (view coordinates) widened by `margin`
    // device pixels, lies wholly inside that part: the clip would cut
    // nothing there, and costs the raster engine a look-up for every span.
    class ClipLift {
    public:
        ClipLift(TMapContext& ctx, const TRect& box, int margin);
        ~ClipLift();
        ClipLift(const ClipLift&) = delete;
        ClipLift& operator=(const ClipLift&) = delete;

    private:
        TDC& dc_;
        TDC::ClipRegion kept_;
    };
    bool insideShare(const TRect& box, int margin) const;
    // On unless switched off: off, every primitive keeps the clip (the same
    // pixels, only slower).
    void setClipLifts(bool on) { clipLifts_ = on; }

private:
    // Step i of those set; with fewer set, the last one; with none, the defaults.
    double step(int i) const { return depthSteps_[std::min(i, (depthStepCount_ > 0 ? depthStepCount_ : 4) - 1)]; }
    void drawObject(const GdbObject& obj, const MapObject& m, SymbProc proc, const PresRule* rule);
    struct ShareClip;
    const ShareClip& shareClip(const std::shared_ptr<const ChartShare>& share);
    void drawQuiltArea(const GdbObject& obj, const MapObject& m);
    void fillArea(const MapObject& m, int colour);
    void hatch(const MapObject& m, int colour, bool diagonal, double spacingMm);
    void drawByRule(const GdbObject& obj, const MapObject& m, const PresRule& r);
    void drawLight(const GdbObject& obj, const MapObject& m);
    void addText(const GdbObject& obj, std::string text, TPoint anchor, ChartText::Group group);
    void addLightText(const GdbObject& light, TPoint at);
    bool hides(const GdbObject& obj) const;
    // Drawing the placed soundings and contour depths (`fixed_` entries).
    void drawSoundings(const std::vector<size_t>& placed);
    void drawLineLabels(const std::vector<size_t>& placed);
    void drawSymbol(const std::string& name, int colour, TPoint at);
    void highlight(const MapObject& m);

    TDC& dc_;
    const Map& map_;
    GeoRect area_;
    int detailLevel_, details_, mode_;
    int depthStepCount_ = 0;
    double depthSteps_[4] = {5, 10, 20, 30};
    unsigned modeWord_ = 0;
    int font_ = 0;
    TPresLib* pres_;
    TRect viewClip_;
    double pxPerMm_;
    // A cell's part of the view as a clip, and its rectangles in bands of
    // rows as the region keeps them (device coordinates).
    struct ShareClip {
        std::shared_ptr<const ChartShare> share;
        TDC::ClipRegion region;
        std::vector<QRect> rects;
    };
    std::vector<std::unique_ptr<ShareClip>> shareClips_;
    const ShareClip* drawingShare_ = nullptr;  // the part the object being drawn is clipped to
    bool clipLifts_ = true;
    std::unordered_map<int64_t, int> flaresAt_;  // flares drawn at a view point
    bool textsOn_ = false;
    TRect viewRect_{};
    bool hasViewRect_ = false;
    std::unordered_set<const CellObject*> hidden_;
    const CellObject* drawing_ = nullptr;  // the object being drawn
    std::vector<ChartText> texts_;
    size_t placed_ = 0;  // texts_ before this one are placed
    // A light description being gathered: lights at one place with one
    // rhythm (the sectors of one light) share it and add their colours and ranges.
    struct LightText {
        size_t text;  // index in texts_
        std::string rhythm, period, height;
        std::vector<int> colours, ranges;
    };
    std::vector<LightText> lightTexts_;
    std::unordered_map<std::string, std::vector<size_t>> textsByName_;  // texts not placed yet, by their text
    std::unordered_map<int64_t, std::vector<size_t>> lightsAt_;         // lightTexts_ by their view point
    // What point symbols cover, and whose they are.
    std::vector<std::pair<TRect, const CellObject*>> symbols_;
    // How to draw a sounding or a contour's depth: its text in texts_.
    struct Fixed {
        size_t text;
        int x, y;
        double value = 0;  // soundings
        int b92 = 0, b111 = 0;
        int colour = 0;  // contour depths
        bool opaque = false;
    };
    std::vector<Fixed> fixed_;
    std::unordered_map<std::string, int> lineLabelWidths_;
    std::unordered_map<const CellData*, double> safetyContours_;
};

void prSimpleLine(TMapContext& ctx, const MapObject& m, int colourEntry, int width, int style);
void prComplexLine(TMapContext& ctx, const MapObject& m, const StyledLine& line);
// A depth value at (x, y) in view coordinates: whole part large, one decimal
// small below it for values under 31; the quality bytes mark it doubtful.
// Placed with the chart's texts and drawn when the context places them.
void _DrawSoundValue(TMapContext& ctx, int x, int y, double value, int b69, int b92, int b111, int, int);
// Font 35 is the glyph font of the mark symbols (glyphs 74..77); any other
// number is a text font of that many tenths of a millimetre (at least 10 px).
void GD_SelFont(TMapContext& ctx, int font);
void GD_CharXY(TMapContext& ctx, int colourEntry, int x, int y, int glyph);
