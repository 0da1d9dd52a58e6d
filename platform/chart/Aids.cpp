#include "platform/chart/Aids.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"

namespace {
enum : int {
    kAttrColour = 59, kAttrColourPattern = 60, kAttrBuoyShape = 62, kAttrBeaconShape = 63, kAttrLateral = 64,
    kAttrTopmarkShape = 138
};
enum : int {
    kClassBeaconSpecial = 3, kClassBeaconLateral = 9, kClassBeaconCardinal = 10, kClassBeaconDanger = 11,
    kClassBeaconSafeWater = 12, kClassDaymark = 13, kClassTopmark = 14, kClassBuoyLateral = 15,
    kClassBuoyCardinal = 16, kClassBuoySafeWater = 17, kClassBuoyDanger = 19, kClassLightFloat = 20,
    kClassLightVessel = 21, kClassBuoyInstallation = 22
};

// Millimetres on the screen, x to the right, y up, the aid's base at (0, 0).
struct Vec {
    double x, y;
};
using Poly = std::vector<Vec>;
struct Shape {
    std::vector<Poly> polys;                   // filled in the pattern
    std::vector<std::pair<Vec, Vec>> strokes;  // drawn as thick lines in the first colour
    double top = 0;                            // where a topmark sits
};

Poly box(double l, double b, double r, double t) { return {{l, b}, {r, b}, {r, t}, {l, t}}; }
Poly ellipse(double cx, double cy, double rx, double ry) {
    Poly p;
    for (int i = 0; i < 20; ++i) {
        const double a = 2 * std::numbers::pi * i / 20;
        p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return p;
}
Poly triangleUp(double y0, double w, double h) { return {{-w, y0}, {w, y0}, {0, y0 + h}}; }
Poly triangleDown(double y0, double w, double h) { return {{-w, y0 + h}, {w, y0 + h}, {0, y0}}; }
void ring(Shape& s, double cx, double cy, double r) {
    const Poly p = ellipse(cx, cy, r, r);
    for (size_t i = 0; i < p.size(); ++i) s.strokes.push_back({p[i], p[(i + 1) % p.size()]});
}
void cross(Shape& s, double y0) {
    s.strokes.push_back({{0, y0}, {0, y0 + 2.0}});
    s.strokes.push_back({{-0.9, y0 + 1.3}, {0.9, y0 + 1.3}});
}
double topOf(const Shape& s) {
    double t = 0;
    for (const auto& p : s.polys)
        for (const auto& v : p) t = std::max(t, v.y);
    for (const auto& [a, b] : s.strokes) t = std::max({t, a.y, b.y});
    return t;
}

// Buoys by BOYSHP (S-57 1..8); light floats and vessels by their class.
bool buoyShape(int shape, Shape& s) {
    switch (shape) {
    case 1: s.polys = {triangleUp(0, 1.7, 4.4)}; break;                               // conical
    case 2: s.polys = {box(-1.5, 0, 1.5, 3.2)}; break;                                // can
    case 3: s.polys = {ellipse(0, 1.8, 1.8, 1.8)}; break;                             // spherical
    case 4: s.polys = {{{-1.6, 0}, {1.6, 0}, {0.6, 4.8}, {-0.6, 4.8}}}; break;        // pillar
    case 5: s.polys = {box(-0.5, 0, 0.5, 5.0)}; break;                                // spar
    case 6: s.polys = {ellipse(0, 1.3, 2.2, 1.3)}; break;                             // barrel
    case 7:                                                                           // super-buoy
        s.polys = {{{-2.8, 0}, {2.8, 0}, {2.0, 1.6}, {-2.0, 1.6}}, box(-0.6, 1.6, 0.6, 2.9)};
        break;
    case 8: s.polys = {{{-1.3, 0}, {1.3, 0}, {1.3, 3.0}, {0, 4.2}, {-1.3, 3.0}}}; break;  // ice buoy
    case 100: s.polys = {{{-1.8, 0}, {1.8, 0}, {2.6, 0.8}, {-2.6, 0.8}}, box(-0.3, 0.8, 0.3, 3.6)}; break;
    case 101: s.polys = {{{-2.4, 0}, {2.4, 0}, {3.2, 1.0}, {-3.2, 1.0}}, box(-0.3, 1.0, 0.3, 4.2)}; break;
    default: return false;
    }
    s.top = topOf(s);
    return true;
}

// Beacons by BCNSHP (S-57 1..7).
bool beaconShape(int shape, Shape& s) {
    switch (shape) {
    case 1: s.polys = {box(-0.45, 0, 0.45, 5.0)}; break;  // stake, pole
    case 2:                                                // withy
        s.polys = {box(-0.45, 0, 0.45, 4.4)};
        s.strokes = {{{0, 4.4}, {-1.0, 5.4}}, {{0, 4.4}, {1.0, 5.4}}, {{0, 4.4}, {0, 5.6}}};
        break;
    case 3: s.polys = {{{-1.4, 0}, {1.4, 0}, {0.8, 4.6}, {-0.8, 4.6}}}; break;  // tower
    case 4:                                                                     // lattice
        s.polys = {{{-1.6, 0}, {1.6, 0}, {0.6, 4.8}, {-0.6, 4.8}}};
        s.strokes = {{{-1.6, 0}, {0.6, 4.8}}, {{1.6, 0}, {-0.6, 4.8}}, {{-1.2, 1.6}, {1.2, 1.6}}};
        break;
    case 5: s.polys = {box(-0.7, 0, 0.7, 3.0)}; break;  // pile
    case 6: s.polys = {{{-1.9, 0}, {1.9, 0}, {1.1, 1.2}, {0.5, 2.2}, {-0.5, 2.2}, {-1.1, 1.2}}}; break;  // cairn
    case 7: s.polys = {ellipse(0, 0.5, 1.1, 0.5), box(-0.45, 0.9, 0.45, 5.0)}; break;  // buoyant
    default: return false;
    }
    s.top = topOf(s);
    return true;
}

// Topmarks and daymark boards by TOPSHP (S-57 1..33), `k` times the
// topmark size.
bool topmarkShape(int shape, double k, Shape& s) {
    const double g = 0.3;  // between the parts of a double topmark
    switch (shape) {
    case 1: s.polys = {triangleUp(0, 1.1, 1.8)}; break;
    case 2: s.polys = {triangleDown(0, 1.1, 1.8)}; break;
    case 3: s.polys = {ellipse(0, 1.0, 1.0, 1.0)}; break;
    case 4: s.polys = {ellipse(0, 0.75, 0.75, 0.75), ellipse(0, 2.25 + g, 0.75, 0.75)}; break;
    case 5: s.polys = {box(-0.8, 0, 0.8, 1.9)}; break;
    case 6: s.polys = {box(-1.2, 0, 1.2, 1.5)}; break;
    case 7: s.strokes = {{{-1.0, 0}, {1.0, 2.0}}, {{-1.0, 2.0}, {1.0, 0}}}; break;
    case 8: cross(s, 0); break;
    case 9:
    case 12: s.polys = {{{0, 0}, {1.0, 1.1}, {0, 2.2}, {-1.0, 1.1}}}; break;
    case 10: s.polys = {triangleUp(0, 1.1, 1.6), triangleDown(1.6 + g, 1.1, 1.6)}; break;  // points together
    case 11: s.polys = {triangleDown(0, 1.1, 1.6), triangleUp(1.6 + g, 1.1, 1.6)}; break;  // bases together
    case 13: s.polys = {triangleUp(0, 1.1, 1.6), triangleUp(1.6 + g, 1.1, 1.6)}; break;
    case 14: s.polys = {triangleDown(0, 1.1, 1.6), triangleDown(1.6 + g, 1.1, 1.6)}; break;
    case 15: s.strokes = {{{0, 2.2}, {-1.0, 0.2}}, {{0, 2.2}, {0, 0}}, {{0, 2.2}, {1.0, 0.2}}}; break;
    case 16: s.strokes = {{{0, 0}, {-1.0, 2.0}}, {{0, 0}, {0, 2.2}}, {{0, 0}, {1.0, 2.0}}}; break;
    case 17:
        s.strokes = {{{0, 0}, {0, 2.4}}};
        s.polys = {box(0, 1.4, 1.6, 2.4)};
        break;
    case 18: s.polys = {{{0, 0}, {0.9, 1.0}, {0, 2.0}, {-0.9, 1.0}}, ellipse(0, 2.7 + g, 0.7, 0.7)}; break;
    case 19: s.polys = {box(-1.0, 0, 1.0, 2.0)}; break;
    case 20: s.polys = {box(-1.3, 0, 1.3, 1.3)}; break;
    case 21: s.polys = {box(-0.8, 0, 0.8, 2.2)}; break;
    case 22: s.polys = {{{-1.2, 0}, {1.2, 0}, {0.7, 1.6}, {-0.7, 1.6}}}; break;
    case 23: s.polys = {{{-0.7, 0}, {0.7, 0}, {1.2, 1.6}, {-1.2, 1.6}}}; break;
    case 24: s.polys = {triangleUp(0, 1.2, 2.0)}; break;
    case 25: s.polys = {triangleDown(0, 1.2, 2.0)}; break;
    case 26: ring(s, 0, 1.0, 0.9); break;
    case 27:
        cross(s, 0);
        cross(s, 2.2);
        break;
    case 28: s.strokes = {{{0, 0}, {0, 2.0}}, {{-1.0, 2.0}, {1.0, 2.0}}}; break;
    case 29:
        ring(s, 0, 0.8, 0.7);
        s.polys = {triangleUp(1.6 + g, 1.0, 1.6)};
        break;
    case 30:
        ring(s, 0, 0.8, 0.7);
        cross(s, 1.6 + g);
        break;
    case 31:
        ring(s, 0, 0.8, 0.7);
        s.polys = {{{0, 1.6 + g}, {0.9, 2.6 + g}, {0, 3.6 + g}, {-0.9, 2.6 + g}}};
        break;
    case 32:
        s.polys = {triangleUp(0, 1.0, 1.6)};
        ring(s, 0, 2.4 + g, 0.7);
        break;
    case 33: s.polys = {box(-0.7, 0, 0.7, 1.4)}; break;  // other shape: a plain mark
    default: return false;
    }
    for (auto& p : s.polys)
        for (auto& v : p) v = {v.x * k, v.y * k};
    for (auto& [a, b] : s.strokes) a = {a.x * k, a.y * k}, b = {b.x * k, b.y * k};
    s.top = topOf(s);
    return true;
}

int colourEntry(int s57) {
    switch (s57) {
    case 1: return kClrChWht;
    case 2: return kClrChBlk;
    case 3: return kClrChRed;
    case 4: return kClrChGrn;
    case 5: return kClrChBlu;
    case 6: return kClrChYlw;
    case 7: return kClrChGrd;
    case 8: return kClrChBrn;
    case 9: return kClrChYlw;   // amber
    case 10: return kClrChMgd;  // violet
    case 11: return kClrChCor;  // orange
    case 12: return kClrChMgd;  // magenta
    case 13: return kClrChMgf;  // pink
    default: return -1;
    }
}

enum class Pattern { Solid, Horizontal, Vertical, Diagonal, Squared, Border };

// The pattern of the colours: COLPAT, or for marks whose system fixes it
// the pattern INT 1 gives them. False: the colours cannot be shown right.
bool patternOf(const GdbObject& obj, size_t colours, Pattern& p) {
    p = Pattern::Solid;
    if (colours <= 1) return true;
    std::vector<int32_t> pat;
    if (obj.getAttrList(kAttrColourPattern, pat) && !pat.empty()) {
        switch (pat.front()) {
        case 1:
        case 5: p = Pattern::Horizontal; return true;  // horizontal, or stripes of no stated direction
        case 2: p = Pattern::Vertical; return true;
        case 3: p = Pattern::Diagonal; return true;
        case 4: p = Pattern::Squared; return true;
        case 6: p = Pattern::Border; return true;
        default: return false;
        }
    }
    switch (obj.classCode()) {
    case kClassBuoyCardinal:
    case kClassBeaconCardinal:
    case kClassBuoyDanger:
    case kClassBeaconDanger: p = Pattern::Horizontal; return true;
    case kClassBuoySafeWater:
    case kClassBeaconSafeWater: p = Pattern::Vertical; return true;
    default: return false;
    }
}

class Painter {
public:
    Painter(TMapContext& ctx, TPoint at) : dc_(ctx.dc()), at_(at), k_(ctx.pixelsPerMm()) {}

    TPoint px(const Vec& v) const { return TPoint(at_.x + int(std::lround(v.x * k_)), at_.y + int(std::lround(v.y * k_))); }
    std::vector<TPoint> px(const Poly& p) const {
        std::vector<TPoint> out;
        for (const auto& v : p) out.push_back(px(v));
        return out;
    }

    // Fills the shape's polygons in the colours' pattern and outlines them;
    // no colours: the outline only.
    void fill(const Shape& s, const std::vector<int>& colours, Pattern pattern) {
        dc_.SelectObject(TPen::Null());
        if (!colours.empty()) {
            if (pattern == Pattern::Solid || colours.size() == 1) {
                dc_.SelectObject(TBrush(ChartColor(colours.front())));
                for (const auto& p : s.polys) polygon(px(p));
            } else {
                banded(s, colours, pattern);
            }
        }
        dc_.SelectObject(TBrush::Null());
        dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1));
        for (const auto& p : s.polys) polygon(px(p));
        if (!s.strokes.empty()) {
            const int w = std::max(2, int(std::lround(0.45 * k_)));
            dc_.SelectObject(TPen(ChartColor(colours.empty() ? kClrChBlk : colours.front()), w));
            for (const auto& [a, b] : s.strokes) {
                const TPoint pa = px(a), pb = px(b);
                dc_.MoveTo(pa.x, pa.y);
                dc_.LineTo(pb.x, pb.y);
            }
        }
    }

    void positionMark() {
        const int r = std::max(2, int(std::lround(0.5 * k_)));
        dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1));
        dc_.SelectObject(TBrush::Null());
        dc_.Ellipse(at_.x - r, at_.y - r, at_.x + r + 1, at_.y + r + 1);
    }

    void moveUp(double mm) { at_.y += int(std::lround(mm * k_)); }
    // What the painter has covered so far.
    TRect covered() const { return box_; }

private:
    void polygon(const std::vector<TPoint>& p) {
        if (p.size() < 3) return;
        dc_.Polygon(p.data(), int(p.size()));
        for (const TPoint& q : p) {
            box_.left = std::min(box_.left, q.x), box_.right = std::max(box_.right, q.x);
            box_.top = std::min(box_.top, q.y), box_.bottom = std::max(box_.bottom, q.y);
        }
    }

    // Bands of the pattern inside the shape: the shape becomes the clip.
    void banded(const Shape& s, const std::vector<int>& colours, Pattern pattern) {
        std::vector<TPoint> pts;
        std::vector<int> counts;
        TRect bb{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const auto& p : s.polys) {
            for (const auto& q : px(p)) {
                pts.push_back(q);
                bb.left = std::min(bb.left, q.x), bb.right = std::max(bb.right, q.x);
                bb.top = std::min(bb.top, q.y), bb.bottom = std::max(bb.bottom, q.y);
            }
            counts.push_back(int(p.size()));
        }
        if (pts.empty()) return;
        const TDC::ClipRegion before = dc_.GetClip();
        dc_.SelectClipPolyPolygon(pts.data(), counts.data(), int(counts.size()));
        if (before && dc_.GetClip()) dc_.SetClip(std::make_shared<const QRegion>(*before & *dc_.GetClip()));
        const int n = int(colours.size());
        const int w = bb.right - bb.left + 1, h = bb.bottom - bb.top + 1;
        auto rect = [&](int l, int b, int r, int t, int colour) {
            dc_.SelectObject(TBrush(ChartColor(colour)));
            const TPoint q[4] = {{l, b}, {r, b}, {r, t}, {l, t}};
            dc_.Polygon(q, 4);
        };
        switch (pattern) {
        case Pattern::Horizontal:
            // The first colour on top, as S-57 lists them.
            for (int i = 0; i < n; ++i)
                rect(bb.left - 1, bb.bottom + 1 - (i + 1) * h / n - (i + 1 == n ? 1 : 0), bb.right + 2,
                     bb.bottom + 1 - i * h / n, colours[size_t(i)]);
            break;
        case Pattern::Vertical: {
            // At least four stripes, the colours repeated from the left.
            const int stripes = std::max(4, n);
            for (int i = 0; i < stripes; ++i)
                rect(bb.left + i * w / stripes - (i == 0 ? 1 : 0), bb.top - 1, bb.left + (i + 1) * w / stripes,
                     bb.bottom + 2, colours[size_t(i % n)]);
            break;
        }
        case Pattern::Diagonal: {
            const int step = std::max(3, int(std::lround(0.8 * k_)));
            for (int i = 0, x = bb.left - h; x <= bb.right; ++i, x += step) {
                dc_.SelectObject(TBrush(ChartColor(colours[size_t(i % n)])));
                const TPoint q[4] = {{x, bb.top - 1}, {x + step, bb.top - 1}, {x + step + h + 2, bb.bottom + 1},
                                     {x + h + 2, bb.bottom + 1}};
                dc_.Polygon(q, 4);
            }
            break;
        }
        case Pattern::Squared: {
            const int cw = std::max(2, (w + 1) / 2), ch = std::max(2, (h + 1) / 2);
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    rect(bb.left - 1 + c * cw, bb.bottom + 1 - (r + 1) * ch, bb.left - 1 + (c + 1) * cw + 1,
                         bb.bottom + 1 - r * ch, colours[size_t((r + c) % n)]);
            break;
        }
        case Pattern::Border: {
            // The first colour round the edge, the second inside.
            dc_.SelectObject(TBrush(ChartColor(colours[0])));
            for (const auto& p : s.polys) polygon(px(p));
            dc_.SelectObject(TBrush(ChartColor(colours[1])));
            for (const auto& p : s.polys) {
                double cx = 0, cy = 0;
                for (const auto& v : p) cx += v.x, cy += v.y;
                cx /= double(p.size()), cy /= double(p.size());
                Poly inner;
                for (const auto& v : p) inner.push_back({cx + (v.x - cx) * 0.6, cy + (v.y - cy) * 0.6});
                polygon(px(inner));
            }
            break;
        }
        case Pattern::Solid: break;
        }
        dc_.SetClip(before);
    }

    TDC& dc_;
    TPoint at_;
    double k_;
    TRect box_{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

// Colours and pattern of an object, or none (a plain outline) when they are
// missing or out of range.
std::vector<int> shownColours(const GdbObject& obj, Pattern& pattern) {
    std::vector<int> colours;
    pattern = Pattern::Solid;
    if (!AidColours(obj, colours) || !patternOf(obj, colours.size(), pattern)) return {};
    return colours;
}

void drawTopmark(Painter& paint, const GdbObject& mark, double k) {
    uint8_t shape = 0;
    Shape s;
    if (!mark.getAttrByte(kAttrTopmarkShape, shape) || !topmarkShape(shape, k, s)) topmarkShape(33, k, s);
    Pattern pattern;
    std::vector<int> colours = shownColours(mark, pattern);
    // A topmark without a colour of its own is black, as drawn on charts.
    std::vector<int32_t> given;
    if (colours.empty() && !mark.getAttrList(kAttrColour, given)) colours = {kClrChBlk};
    paint.fill(s, colours, pattern);
}
}  // namespace

bool AidColours(const GdbObject& obj, std::vector<int>& entries) {
    entries.clear();
    std::vector<int32_t> codes;
    if (!obj.getAttrList(kAttrColour, codes) || codes.empty()) return false;
    for (int32_t c : codes) {
        const int e = colourEntry(c);
        if (e < 0) {
            entries.clear();
            return false;
        }
        entries.push_back(e);
    }
    return true;
}

std::vector<int> LightFlareColours(const GdbObject& obj) {
    std::vector<int32_t> codes;
    std::vector<int> out;
    obj.getAttrList(kAttrColour, codes);
    for (int32_t c : codes) {
        int e = -1;
        switch (c) {
        case 3: e = kClrLitRd; break;
        case 4: e = kClrLitGn; break;
        case 1:
        case 6:
        case 9:
        case 11: e = kClrLitYw; break;
        default: e = kClrChMgd; break;
        }
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    }
    if (out.empty()) out.push_back(kClrChMgd);
    return out;
}

TRect DrawAid(TMapContext& ctx, const GdbObject& obj, TPoint at, AidSymbol kind) {
    Painter paint(ctx, at);
    if (kind == AidSymbol::Topmark || kind == AidSymbol::Daymark) {
        // Drawn by the aid that holds it; alone, at its own position.
        if (obj.obj().isPart) return TRect{};
        drawTopmark(paint, obj, kind == AidSymbol::Daymark ? 1.3 : 1.0);
        return paint.covered();
    }
    Shape body;
    uint8_t shape = 0;
    const bool hasShape = obj.getAttrByte(kind == AidSymbol::Buoy ? kAttrBuoyShape : kAttrBeaconShape, shape);
    bool known = false;
    if (kind == AidSymbol::Buoy) {
        if (obj.classCode() == kClassLightFloat) known = buoyShape(100, body);
        else if (obj.classCode() == kClassLightVessel) known = buoyShape(101, body);
        else if (hasShape) known = buoyShape(shape, body);
        if (!known) {
            // Without a shape: the lateral marks' can and cone, a super-buoy
            // for installations, else a pillar.
            uint8_t lateral = 0;
            int fallback = 4;
            if (obj.classCode() == kClassBuoyLateral && obj.getAttrByte(kAttrLateral, lateral))
                fallback = (lateral == 1 || lateral == 3) ? 2 : (lateral == 2 || lateral == 4) ? 1 : 4;
            else if (obj.classCode() == kClassBuoyInstallation)
                fallback = 7;
            buoyShape(fallback, body);
        }
    } else {
        if (hasShape) known = beaconShape(shape, body);
        if (!known) beaconShape(obj.classCode() == kClassBeaconLateral || obj.classCode() == kClassBeaconSpecial ? 1 : 3, body);
    }
    Pattern pattern;
    const std::vector<int> colours = shownColours(obj, pattern);
    paint.fill(body, colours, pattern);
    paint.positionMark();
    // Topmarks and daymark boards of the aid, one above the other.
    paint.moveUp(body.top + 0.3);
    for (int i = 0; i < obj.partCount(); ++i) {
        auto part = obj.part(i);
        if (!part || (part->classCode() != kClassTopmark && part->classCode() != kClassDaymark)) continue;
        const double k = part->classCode() == kClassDaymark ? 1.3 : 1.0;
        uint8_t ts = 0;
        Shape s;
        if (!part->getAttrByte(kAttrTopmarkShape, ts) || !topmarkShape(ts, k, s)) topmarkShape(33, k, s);
        drawTopmark(paint, *part, k);
        paint.moveUp(s.top + 0.3);
    }
    return paint.covered();
}
