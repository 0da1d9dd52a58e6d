#include "platform/chart/Present.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "platform/chart/Aids.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Dictionary.h"
#include "platform/chart/Map.h"

// Palette indexes 0..21 are the chart's own (the chart palette fills the
// indexes past them with its four colour ranges): the entries past them,
// and tokens whose colour another token already has, share an index.
const uint32_t _anSp57ColorsMap[kColourTokens] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    1,  // SNDG1: soundings deeper than the safety depth, grey as CHGRD
    20, 21,
    0,  // SNDG2: soundings inside the safety depth, black
    2,  // LITRD
    4,  // LITGN
    14, // CHMGF
    14, // TRFCD
    21, // RESBL
    18, // CHBRN
    19, // CHCOR: orange
    8,  // DEPSC: the safety contour, dark as the coastline
};
const char* const kColourTokenNames[kColourTokens] = {
    "CHBLK", "CHGRD", "CHRED", "CHWHT", "CHGRN", "CHGRF", "DEPCN", "LANDA", "CSTLN", "DEPDW",
    "DEPMD", "CHYLW", "LITYW", "DEPMS", "CHMGD", "CHBLU", "DEPVS", "DEPIT", "LANDF", "SNDG1",
    "NODTA", "UINFB", "SNDG2", "LITRD", "LITGN", "CHMGF", "TRFCD", "RESBL", "CHBRN", "CHCOR", "DEPSC"};

TColor ChartColor(int entry) {
    if (entry < 0 || entry >= kColourTokens) entry = 0;
    return TColor(0x1000000u + (_anSp57ColorsMap[entry] & 0xffffu));
}

int ColourTokenByName(const std::string& name) {
    for (int i = 0; i < kColourTokens; ++i)
        if (name == kColourTokenNames[i]) return i;
    return -1;
}

// ---- rules ----

namespace {
TPresLib* gActive = nullptr;
TPresLib gBuiltin;

// The rules every presentation starts from; a rules file overrides them class by class.
const char* const kBuiltinRules = R"(
RULE 44 fill=DEPTH
RULE 30 fill=LANDA
RULE 35 line=CSTLN,2,0
RULE 45 line=DEPCN,1,0
RULE 147 sounding
RULE 86 symbol=light,LITYW
)";

bool parseColour(const std::string& s, int& out) {
    int c = ColourTokenByName(s);
    if (c < 0) return false;
    out = c;
    return true;
}
}  // namespace

TPresLib::TPresLib() { parse(kBuiltinRules); }

TPresLib::TPresLib(const TGdbDictionary*, const char* name, const char* dir) {
    parse(kBuiltinRules);
    std::filesystem::path file = ChartPath(dir, name);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ChartLog("presentation " + file.string() + " cannot be read");
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    parse(ss.str(), &error);
    if (!error.empty()) ChartLog("presentation " + file.string() + ": " + error);
}

TPresLib::~TPresLib() {
    if (gActive == this) gActive = nullptr;
}

TPresLib* TPresLib::active() { return gActive ? gActive : &gBuiltin; }
void TPresLib::setActive(TPresLib* p) { gActive = p; }

SymbProc TPresLib::setSymbProcedure(int classCode, SymbProc proc) {
    SymbProc old = symbProcedure(classCode);
    if (proc) procs_[classCode] = proc;
    else procs_.erase(classCode);
    return old;
}

SymbProc TPresLib::symbProcedure(int classCode) const {
    auto it = procs_.find(classCode);
    return it == procs_.end() ? nullptr : it->second;
}

const PresRule* TPresLib::rule(int classCode) const {
    auto it = rules_.find(classCode);
    return it == rules_.end() ? nullptr : &it->second;
}

bool TPresLib::parse(const std::string& text, std::string* error) {
    std::istringstream file(text);
    std::string line;
    int lineNo = 0;
    bool any = false;
    while (std::getline(file, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        auto bad = [&](const std::string& why) {
            if (error && error->empty()) *error = "line " + std::to_string(lineNo) + ": " + why;
        };
        int code = 0;
        if (word != "RULE" || !(in >> code)) {
            bad("expected RULE <class>");
            continue;
        }
        PresRule r;
        bool ok = true;
        while (in >> word) {
            size_t eq = word.find('=');
            std::string key = word.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
            std::vector<std::string> f;
            std::stringstream vs(value);
            for (std::string item; std::getline(vs, item, ',');) f.push_back(item);
            if (key == "fill") {
                if (value == "DEPTH") r.depthFill = true;
                else ok = parseColour(value, r.fill);
            } else if (key == "line" && f.size() == 3) {
                ok = parseColour(f[0], r.line);
                r.lineWidth = std::clamp(std::atoi(f[1].c_str()), 0, 8);
                r.lineStyle = std::clamp(std::atoi(f[2].c_str()), 0, 4);
            } else if (key == "symbol" && f.size() == 2) {
                r.symbol = f[0];
                ok = parseColour(f[1], r.symbolColour);
            } else if (key == "text") {
                r.textAttr = std::atoi(value.c_str());
            } else if (key == "sounding") {
                r.sounding = true;
            } else {
                ok = false;
            }
            if (!ok) {
                bad("bad item " + word);
                break;
            }
        }
        if (!ok) continue;
        rules_[code] = r;
        any = true;
    }
    return any;
}

// ---- drawing ----

namespace {
constexpr double kPi = std::numbers::pi;

// What drawing one object may change in the caller's context, put back after.
struct DcState {
    explicit DcState(TDC& dc)
        : dc(dc), pen(dc.GetPen()), brush(dc.GetBrush()), font(dc.GetFont()), text(dc.GetTextColor()),
          bk(dc.GetBkColor()), bkMode(dc.GetBkMode()), align(dc.GetTextAlign()) {}
    ~DcState() {
        dc.SelectObject(pen);
        dc.SelectObject(brush);
        dc.SelectObject(font);
        dc.SetTextColor(text);
        dc.SetBkColor(bk);
        dc.SetBkMode(bkMode);
        dc.SetTextAlign(align);
    }
    TDC& dc;
    TPen pen;
    TBrush brush;
    TFont font;
    TColor text, bk;
    int bkMode;
    unsigned align;
};

const TFont& textFont(int px) {
    static const TFont small("Arial", -10), normal("Arial", -12), large("Arial", -14);
    return px <= 10 ? small : px <= 12 ? normal : large;
}

bool nearPixel(const TPoint& a, const TPoint& b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// Polygon with holes as one outline: every ring returns to the first point,
// so the alternate fill leaves the holes open.
void ringsAsOutline(const MapObject& m, std::vector<TPoint>& out) {
    const auto& pts = m.pointList();
    const auto& rings = m.rings();
    out.clear();
    out.reserve(pts.size() + rings.size() * 2 + 1);
    for (size_t r = 0; r < rings.size(); ++r) {
        size_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pts.size();
        if (e <= b) continue;
        // Vertices within a pixel of the last one add nothing but rasterizing work.
        size_t start = out.size();
        for (size_t i = b; i < e; ++i)
            if (out.size() == start || !nearPixel(out.back(), pts[i])) out.push_back(pts[i]);
        out.push_back(pts[b]);
        if (r > 0) out.push_back(pts[rings[0]]);
    }
}

// Cuts a polygon to a rectangle (Sutherland-Hodgman): the rasterizer then
// sees only what the view shows, however large the area is. The passes
// take turns with one kept buffer, so that a redraw allocates little.
void clipPolygon(std::vector<TPoint>& poly, const TRect& c) {
    thread_local std::vector<TPoint> out;
    auto pass = [&](auto inside, auto cross) {
        out.clear();
        out.reserve(poly.size() + 4);
        if (!poly.empty()) {
            const TPoint* a = &poly.back();
            bool ia = inside(*a);
            for (const TPoint& b : poly) {
                const bool ib = inside(b);
                if (ib) {
                    if (!ia) out.push_back(cross(*a, b));
                    out.push_back(b);
                } else if (ia) {
                    out.push_back(cross(*a, b));
                }
                a = &b;
                ia = ib;
            }
        }
        poly.swap(out);
    };
    auto atX = [](const TPoint& a, const TPoint& b, int x) {
        double t = double(x - a.x) / double(b.x - a.x);
        return TPoint(x, int(std::lround(a.y + (b.y - a.y) * t)));
    };
    auto atY = [](const TPoint& a, const TPoint& b, int y) {
        double t = double(y - a.y) / double(b.y - a.y);
        return TPoint(int(std::lround(a.x + (b.x - a.x) * t)), y);
    };
    pass([&](const TPoint& p) { return p.x >= c.left; }, [&](const TPoint& a, const TPoint& b) { return atX(a, b, c.left); });
    if (poly.empty()) return;
    pass([&](const TPoint& p) { return p.x <= c.right; }, [&](const TPoint& a, const TPoint& b) { return atX(a, b, c.right); });
    if (poly.empty()) return;
    pass([&](const TPoint& p) { return p.y >= c.top; }, [&](const TPoint& a, const TPoint& b) { return atY(a, b, c.top); });
    if (poly.empty()) return;
    pass([&](const TPoint& p) { return p.y <= c.bottom; }, [&](const TPoint& a, const TPoint& b) { return atY(a, b, c.bottom); });
}

// Draws the runs of a polyline whose segments meet the clip rectangle, so that
// long lines mostly off the view cost little.
void clippedPolyline(TDC& dc, const TPoint* p, int n, const TRect& clip, bool closed) {
    auto meets = [&](const TPoint& a, const TPoint& b) {
        return std::max(a.x, b.x) >= clip.left && std::min(a.x, b.x) <= clip.right && std::max(a.y, b.y) >= clip.top &&
               std::min(a.y, b.y) <= clip.bottom;
    };
    int segments = closed ? n : n - 1;
    thread_local std::vector<TPoint> run;
    run.clear();
    TPoint a = p[0];
    for (int i = 0; i < segments; ++i) {
        const TPoint& b = i + 1 < n ? p[i + 1] : p[0];
        // Steps within a pixel are merged into the next one.
        if (nearPixel(a, b) && i + 1 < segments) continue;
        if (a == b) continue;
        TPoint from = a;
        a = b;
        if (meets(from, b)) {
            if (run.empty()) run.push_back(from);
            run.push_back(b);
            continue;
        }
        if (!run.empty()) {
            dc.Polyline(run.data(), int(run.size()));
            run.clear();
        }
    }
    if (run.size() >= 2) dc.Polyline(run.data(), int(run.size()));
}

template <class F>
void forEachRing(const MapObject& m, F f) {
    const auto& pts = m.pointList();
    const auto& rings = m.rings();
    for (size_t r = 0; r < rings.size(); ++r) {
        size_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pts.size();
        if (e > b) f(pts.data() + b, int(e - b));
    }
}

// Direction of true north in view coordinates (radians, counter-clockwise from up).
double northRotation(const Map& map) {
    Map::Win* w = map.win();
    if (!w) return 0;
    TPoint p[2] = {{0, 0}, {0, 1000}};
    w->Map2Win(p, p, 2);
    return std::atan2(double(-(p[1].x - p[0].x)), double(p[1].y - p[0].y));
}

TPoint polar(TPoint c, double bearingRad, double r, double rot) {
    // Bearing clockwise from north; view y is up.
    double a = bearingRad - rot;
    return TPoint(c.x + int(std::lround(std::sin(a) * r)), c.y + int(std::lround(std::cos(a) * r)));
}
}  // namespace

TMapContext::TMapContext(TDC& dc, const Map& map, const GeoRect& area, int detailLevel, int details, int mode)
    : dc_(dc), map_(map), area_(area), detailLevel_(detailLevel), details_(details), mode_(mode),
      pres_(TPresLib::active()), viewClip_(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2),
      pxPerMm_(std::clamp(map.pixelsPerMetreX() / 1000.0, 1.0, 40.0)) {
    // Far smaller than the chart's scale, lines are drawn plain.
    if (detailLevel < -1) modeWord_ = 0x8000;
    // The area's corners in view coordinates; a whole-world area cuts nothing.
    if (area.west <= area.east && double(area.east) - area.west < 2147483647.0) {
        GeoPoint c[4] = {{area.west, area.south}, {area.east, area.north}, {area.west, area.north}, {area.east, area.south}};
        TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        bool ok = true;
        for (const auto& g : c) {
            TPoint p;
            if (!map.Geo2Win(g, p)) {
                ok = false;
                break;
            }
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x);
            r.bottom = std::max(r.bottom, p.y);
        }
        if (ok) viewClip_ = r.Inflate(16, 16);
    }
}

bool TMapContext::Draw(const GdbObject& obj) {
    SymbProc proc = pres_ ? pres_->symbProcedure(obj.classCode()) : nullptr;
    const PresRule* rule = pres_ ? pres_->rule(obj.classCode()) : nullptr;
    const bool madeUp = obj.obj().quilt != kQuiltNone;
    if (!madeUp && !proc && rule && mode_ != 2 && rule->fill < 0 && !rule->depthFill && rule->line < 0 &&
        rule->symbol.empty() && rule->textAttr == 0 && !rule->sounding)
        return obj.boundingRect() & area_;  // shown by nothing
    MapObject m(1, -1);
    if (!obj.project(map_, area_, m) || m.empty()) return false;
    DcState keep(dc_);
    if (madeUp) {
        drawQuiltArea(obj, m);
        return true;
    }
    drawing_ = &obj.obj();
    // Lines and areas of a quilted chart stay on their cell's part of the view.
    if (obj.share() && (m.kind() == 2 || m.kind() == 3)) {
        const ShareClip& clip = shareClip(obj.share());
        TDC::ClipRegion before = dc_.GetClip();
        dc_.SetClip(clip.region);
        drawingShare_ = &clip;
        drawObject(obj, m, proc, rule);
        drawingShare_ = nullptr;
        dc_.SetClip(std::move(before));
    } else {
        drawObject(obj, m, proc, rule);
    }
    drawing_ = nullptr;
    if (mode_ == 2) highlight(m);
    return true;
}

void TMapContext::drawObject(const GdbObject& obj, const MapObject& m, SymbProc proc, const PresRule* rule) {
    if (proc) {
        proc(*this, obj, m);
    } else if (rule) {
        drawByRule(obj, m, *rule);
    } else if (obj.classCode() != 217) {
        // Unknown look: a thin grey outline or a dot, never nothing at all.
        PresRule plain;
        if (m.kind() == 1 || m.kind() == 6) {
            plain.symbol = "dot";
            plain.symbolColour = kClrChGrd;
        } else {
            plain.line = kClrChGrf;
        }
        drawByRule(obj, m, plain);
    }
}

const TMapContext::ShareClip& TMapContext::shareClip(const std::shared_ptr<const ChartShare>& share) {
    for (const auto& c : shareClips_)
        if (c->share == share) return *c;
    std::vector<TPoint> pts;
    std::vector<int> counts;
    pts.reserve(share->points.size());
    for (size_t r = 0; r < share->rings.size(); ++r) {
        const size_t b = share->rings[r], e = r + 1 < share->rings.size() ? share->rings[r + 1] : share->points.size();
        int n = 0;
        for (size_t i = b; i < e; ++i) {
            TPoint p;
            if (!map_.Geo2Win(GeoPoint{share->points[i].lon, share->points[i].lat}, p)) continue;
            // Beyond the drawing area a vertex only needs to stay on its side.
            p.x = std::clamp(p.x, viewClip_.left - 64, viewClip_.right + 64);
            p.y = std::clamp(p.y, viewClip_.top - 64, viewClip_.bottom + 64);
            pts.push_back(p);
            ++n;
        }
        counts.push_back(n);
    }
    TDC::ClipRegion before = dc_.GetClip();
    dc_.SelectClipPolyPolygon(pts.data(), counts.data(), int(counts.size()));
    TDC::ClipRegion clip = dc_.GetClip();
    if (!clip) clip = std::make_shared<const QRegion>();
    dc_.SetClip(std::move(before));
    auto c = std::make_unique<ShareClip>();
    c->share = share;
    c->rects.assign(clip->begin(), clip->end());
    // The look-up below reads the rectangles as bands of rows, each band's
    // left to right and apart; any other order and the clip is never lifted.
    for (size_t i = 1; i < c->rects.size(); ++i) {
        const QRect &a = c->rects[i - 1], &b = c->rects[i];
        const bool sameBand = a.top() == b.top() && a.bottom() == b.bottom() && a.right() < b.left();
        if (!sameBand && b.top() <= a.bottom()) {
            c->rects.clear();
            break;
        }
    }
    c->region = std::move(clip);
    shareClips_.push_back(std::move(c));
    return *shareClips_.back();
}

namespace {
// Whether the rectangles, in bands of rows, cover the pixels from (l, t) to
// (r, b): every row of them within one rectangle of its band.
bool coversPixels(const std::vector<QRect>& rects, int l, int t, int r, int b) {
    auto at = std::lower_bound(rects.begin(), rects.end(), t, [](const QRect& q, int y) { return q.bottom() < y; });
    for (int y = t; y <= b;) {
        if (at == rects.end() || at->top() > y) return false;
        const int top = at->top(), bottom = at->bottom();
        bool inside = false;
        for (; at != rects.end() && at->top() == top; ++at) inside = inside || (at->left() <= l && at->right() >= r);
        if (!inside) return false;
        y = bottom + 1;
    }
    return true;
}
}  // namespace

bool TMapContext::insideShare(const TRect& box, int margin) const {
    if (!clipLifts_ || !drawingShare_ || drawingShare_->rects.empty() || dc_.GetClip() != drawingShare_->region)
        return false;
    if (box.left > box.right || box.top > box.bottom) return false;
    // Far off the view stays clipped: the look-up only knows what lies near it.
    const TRect near = TRect(viewClip_).Inflate(64, 64);
    if (box.left < near.left || box.right > near.right || box.top < near.top || box.bottom > near.bottom) return false;
    const TPoint a = dc_.LPtoDP(TPoint(box.left, box.top)), z = dc_.LPtoDP(TPoint(box.right, box.bottom));
    // Past the edge of the picture nothing is drawn, clipped or not.
    const QImage& image = dc_.Image();
    const int l = std::max(0, std::min(a.x, z.x) - margin), r = std::min(image.width() - 1, std::max(a.x, z.x) + margin);
    const int t = std::max(0, std::min(a.y, z.y) - margin), b = std::min(image.height() - 1, std::max(a.y, z.y) + margin);
    if (l > r || t > b) return false;
    return coversPixels(drawingShare_->rects, l, t, r, b);
}

TMapContext::ClipLift::ClipLift(TMapContext& ctx, const TRect& box, int margin) : dc_(ctx.dc_) {
    if (!ctx.insideShare(box, margin)) return;
    kept_ = dc_.GetClip();
    dc_.ClearClip();
}

TMapContext::ClipLift::~ClipLift() {
    if (kept_) dc_.SetClip(std::move(kept_));
}

// The area's rings in one colour, cut to the drawing area when they reach past it.
void TMapContext::fillArea(const MapObject& m, int colour) {
    thread_local std::vector<TPoint> outline;
    ringsAsOutline(m, outline);
    const TRect& bb = m.boundingBox();
    if (bb.left < viewClip_.left || bb.right > viewClip_.right || bb.top < viewClip_.top ||
        bb.bottom > viewClip_.bottom)
        clipPolygon(outline, viewClip_);
    if (outline.size() < 3) return;
    ClipLift lift(*this, BoxOfPoints(outline.data(), outline.size()), 1);
    TBrush brush(ChartColor(colour));
    dc_.SelectObject(brush);
    dc_.SelectObject(TPen::Null());
    int oldMode = dc_.SetPolyFillMode(1);
    dc_.Polygon(outline.data(), int(outline.size()));
    dc_.SetPolyFillMode(oldMode);
}

void TMapContext::drawQuiltArea(const GdbObject& obj, const MapObject& m) {
    if (m.kind() != 3) return;
    if (obj.obj().quilt == kQuiltNoData) {
        // No chart here: the no-data grey, hatched, never the colour of deep water.
        fillArea(m, kClrNoDta);
        hatch(m, kClrChGrd, true, 4.0);
    } else if (obj.obj().quilt == kQuiltBaseSea) {
        // Sea of unknown depth: the deep-water colour, no depth shades.
        fillArea(m, kClrDepDw);
    } else {
        // Shown from a chart of a coarser band than the scale's own, at a
        // larger scale than that chart was made for.
        const int32_t made = obj.cell()->compilationScale;
        if (made <= 0 || map_.scale() < made) hatch(m, kClrChGrf, false, 5.0);
    }
}

// Vertical or diagonal lines every `spacingMm` over the object's area,
// anchored to the view so that the pattern does not move between redraws.
void TMapContext::hatch(const MapObject& m, int colour, bool diagonal, double spacingMm) {
    TRect box = m.boundingBox();
    box.left = std::max(box.left, viewClip_.left);
    box.right = std::min(box.right, viewClip_.right);
    box.top = std::max(box.top, viewClip_.top);
    box.bottom = std::min(box.bottom, viewClip_.bottom);
    if (box.left > box.right || box.top > box.bottom) return;
    // The lines are cut to the area's rings here, each at the crossings of
    // its edges (alternate fill): a clip of many edges would cost far more
    // per line drawn.
    struct Edge {
        TPoint a, b;
    };
    std::vector<Edge> edges;
    forEachRing(m, [&](const TPoint* p, int n) {
        auto at = [&](int i) {
            return TPoint(std::clamp(p[i].x, viewClip_.left - 64, viewClip_.right + 64),
                          std::clamp(p[i].y, viewClip_.top - 64, viewClip_.bottom + 64));
        };
        for (int i = 0; i < n; ++i) edges.push_back({at(i), at((i + 1) % n)});
    });
    dc_.SelectObject(TPen(ChartColor(colour), 1));
    const int step = std::max(4, int(std::lround(spacingMm * pxPerMm_)));
    std::vector<double> ys;
    // One line: x = k + y on the diagonal, x = k upright; drawn where it lies inside.
    auto line = [&](int k) {
        ys.clear();
        for (const Edge& e : edges) {
            const double fa = diagonal ? e.a.x - e.a.y - k : e.a.x - k, fb = diagonal ? e.b.x - e.b.y - k : e.b.x - k;
            if ((fa > 0) == (fb > 0)) continue;
            ys.push_back(e.a.y + (e.b.y - e.a.y) * fa / (fa - fb));
        }
        std::sort(ys.begin(), ys.end());
        for (size_t i = 0; i + 1 < ys.size(); i += 2) {
            const int y0 = std::max(box.top, int(std::lround(ys[i])));
            const int y1 = std::min(box.bottom + 1, int(std::lround(ys[i + 1])));
            if (y1 <= y0) continue;
            dc_.MoveTo(diagonal ? k + y0 : k, y0);
            dc_.LineTo(diagonal ? k + y1 : k, y1);
        }
    };
    if (!diagonal) {
        for (int x = box.left - ((box.left % step) + step) % step; x <= box.right; x += step) line(x);
    } else {
        // Diagonal lines x - y = k * step across the box.
        int k0 = box.left - box.bottom;
        k0 -= ((k0 % step) + step) % step;
        for (int k = k0; k <= box.right - box.top; k += step) line(k);
    }
}

void TMapContext::drawByRule(const GdbObject& obj, const MapObject& m, const PresRule& r) {
    if (m.kind() == 3 && (r.fill >= 0 || r.depthFill)) {
        int colour = r.fill;
        if (r.depthFill) {
            // Four shades by the shallow, safety and deep contours: an area
            // takes the shade of the deepest limit both its depths pass.
            double d1 = 0, d2 = 0;
            if (!obj.getAttr(66, d1)) d1 = -1;
            if (!obj.getAttr(67, d2)) d2 = d1 + 0.01;
            const double safety = std::min(safetyContour(*obj.cell()), 1e9);
            auto beyond = [&](double limit) { return d1 >= limit && d2 > limit; };
            colour = kClrDepIt;
            if (d1 >= 0 && d2 > 0) colour = kClrDepVs;
            if (beyond(shallowContour())) colour = kClrDepMs;
            if (beyond(safety < 1e9 ? safety : safetyDepth())) colour = kClrDepMd;
            if (beyond(deepContour())) colour = kClrDepDw;
        }
        fillArea(m, colour);
    }
    if (r.line >= 0 && (m.kind() == 2 || m.kind() == 3)) {
        if (modeWord_ == 0x8000) prSimpleLine(*this, m, r.line, 1, PS_SOLID);
        else prSimpleLine(*this, m, r.line, r.lineWidth, r.lineStyle);
    }
    if (r.sounding) {
        double v = 0;
        if (m.kind() == 1 && obj.getAttr(116, v)) {
            _DrawSoundValue(*this, m.point().x, m.point().y, v * 0.1, 0, 0, 0, 0, 0);
        } else if (m.kind() == 6) {
            for (int i = 0; i < m.count(); ++i) {
                double raw = m.depths()[i];
                if (raw > 12000) raw = (raw - 12000) * 10;
                _DrawSoundValue(*this, m.points()[i].x, m.points()[i].y, raw * 0.1, 0, 0, 0, 0, 0);
            }
        }
    }
    if (!r.symbol.empty() && (m.kind() == 1 || m.kind() == 6)) {
        if (r.symbol == "light") drawLight(obj, m);
        else {
            TRect covered{};
            if (r.symbol == "buoy") covered = DrawAid(*this, obj, m.point(), AidSymbol::Buoy);
            else if (r.symbol == "beacon") covered = DrawAid(*this, obj, m.point(), AidSymbol::Beacon);
            else if (r.symbol == "topmark") covered = DrawAid(*this, obj, m.point(), AidSymbol::Topmark);
            else if (r.symbol == "daymark") covered = DrawAid(*this, obj, m.point(), AidSymbol::Daymark);
            else drawSymbol(r.symbol, r.symbolColour, m.point());
            if (covered.left <= covered.right) addSymbolBox(covered);
        }
    }
    // Names of aids and lights; labels from the rule's attribute.
    if (textsOn_ && detailLevel_ >= -1) {
        const bool aid = r.symbol == "buoy" || r.symbol == "beacon" || r.symbol == "light";
        std::string text;
        if (aid && (m.kind() == 1 || m.kind() == 6) && obj.getAttrText(80, text) && !text.empty())
            addText(obj, text, m.point(), ChartText::kName);
        if (r.textAttr > 0 && !(aid && r.textAttr == 80) && obj.getAttrText(r.textAttr, text) && !text.empty()) {
            if (m.kind() == 1 || m.kind() == 6) {
                addText(obj, text, m.point(), ChartText::kOther);
            } else {
                // The middle of the part of the area on the screen.
                const TRect& b = m.boundingBox();
                const TRect& v = textRect();
                const TPoint mid((std::max(b.left, v.left) + std::min(b.right, v.right)) / 2,
                                 (std::max(b.top, v.top) + std::min(b.bottom, v.bottom)) / 2);
                addText(obj, text, mid, ChartText::kArea);
            }
        }
        if (r.symbol == "light" && (m.kind() == 1 || m.kind() == 6)) addLightText(obj, m.point());
    }
}

void TMapContext::drawLight(const GdbObject& obj, const MapObject& m) {
    const std::vector<int> colours = LightFlareColours(obj);
    const int colour = colours.front();
    TPoint c = m.point();
    double rot = northRotation(map_);
    double s1 = 0, s2 = 0;
    // Limits beyond a whole turn are no sector limits: the light shows all round.
    auto limit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 3600; };
    bool sectors = obj.getAttr(100, s1) && obj.getAttr(101, s2) && limit(s1) && limit(s2);
    dc_.SelectObject(TBrush::Null());
    if (sectors) {
        // Sector limits are bearings towards the light, in tenths of a degree;
        // the arc 20 mm out, the legs 25 mm long on the screen, or with
        // details as far as the light's nominal range reaches.
        double a1 = s1 / 10.0 + 180.0, a2 = s2 / 10.0 + 180.0;
        while (a2 <= a1) a2 += 360.0;
        const bool allRound = a2 - a1 >= 359.9 || std::fabs(std::remainder(s2 - s1, 3600.0)) < 1e-6;
        if (allRound) a2 = a1 + 360.0;
        const int steps = std::max(8, int((a2 - a1) / 3));
        const double radius = 20.0 * pxPerMm_;
        double leg = 25.0 * pxPerMm_, range = 0;
        if (details_ && obj.getAttr(117, range) && std::isfinite(range) && range > 0 && map_.scale() > 0)
            leg = std::min(range * 1852.0 / double(map_.scale()) * map_.pixelsPerMetreX(), 20000.0);
        std::vector<TPoint> arc;
        for (int i = 0; i <= steps; ++i)
            arc.push_back(polar(c, (a1 + (a2 - a1) * i / steps) * kPi / 180, radius, rot));
        const int width = std::max(2, int(std::lround(0.8 * pxPerMm_)));
        dc_.SelectObject(TPen(ChartColor(kClrChBlk), width + 2));
        dc_.Polyline(arc.data(), int(arc.size()));
        dc_.SelectObject(TPen(ChartColor(colour), width));
        dc_.Polyline(arc.data(), int(arc.size()));
        // Texts keep off the arc, piece by piece.
        const int half = width / 2 + 2;
        for (size_t i = 1; i < arc.size(); ++i)
            addSymbolBox(TRect(std::min(arc[i - 1].x, arc[i].x) - half, std::min(arc[i - 1].y, arc[i].y) - half,
                               std::max(arc[i - 1].x, arc[i].x) + half, std::max(arc[i - 1].y, arc[i].y) + half));
        if (!allRound) {
            dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1, PS_DASH));
            for (double a : {a1, a2}) {
                TPoint e = polar(c, a * kPi / 180, leg, rot);
                dc_.MoveTo(c.x, c.y);
                dc_.LineTo(e.x, e.y);
            }
        }
    } else {
        // The flare: a teardrop from the light, south-east on the screen, or
        // north-east for a second light at the same place; one wedge per colour.
        int& flares = flaresAt_[(int64_t(c.x) << 32) ^ uint32_t(c.y)];
        const double dir = flares++ % 2 ? 45.0 : 135.0;
        const double len = 5.0 * pxPerMm_, half = 10.0;
        const int n = int(colours.size());
        dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1));
        for (int i = 0; i < n; ++i) {
            const double from = dir - half + 2 * half * i / n, to = dir - half + 2 * half * (i + 1) / n;
            std::vector<TPoint> wedge = {polar(c, dir * kPi / 180, 0.8 * pxPerMm_, 0)};
            for (int k = 0; k <= 4; ++k) wedge.push_back(polar(c, (from + (to - from) * k / 4) * kPi / 180, len, 0));
            dc_.SelectObject(TBrush(ChartColor(colours[size_t(i)])));
            dc_.Polygon(wedge.data(), int(wedge.size()));
            TRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const TPoint& q : wedge)
                b = TRect(std::min(b.left, q.x), std::min(b.top, q.y), std::max(b.right, q.x), std::max(b.bottom, q.y));
            addSymbolBox(b);
        }
    }
    dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1));
    dc_.SelectObject(TBrush(ChartColor(colour)));
    dc_.Ellipse(c.x - 2, c.y - 2, c.x + 3, c.y + 3);
    addSymbolBox(TRect(c.x - 2, c.y - 2, c.x + 3, c.y + 3));
}

void TMapContext::drawSymbol(const std::string& name, int colour, TPoint p) {
    dc_.SelectObject(TPen(ChartColor(kClrChBlk), 1));
    dc_.SelectObject(TBrush(ChartColor(colour)));
    // What each symbol covers around its point.
    int r = 6;
    if (name == "wreck") r = 12;
    else if (name == "anchor") r = 8;
    else if (name != "cross" && name != "rock" && name != "square" && name != "triangle" && name != "circle") r = 3;
    addSymbolBox(TRect(p.x - r, p.y - r, p.x + r + 1, p.y + r + 1));
    if (name == "cross" || name == "rock") {
        dc_.MoveTo(p.x - 5, p.y);
        dc_.LineTo(p.x + 6, p.y);
        dc_.MoveTo(p.x, p.y - 5);
        dc_.LineTo(p.x, p.y + 6);
        if (name == "rock") {
            dc_.MoveTo(p.x - 4, p.y - 4);
            dc_.LineTo(p.x + 5, p.y + 5);
            dc_.MoveTo(p.x - 4, p.y + 4);
            dc_.LineTo(p.x + 5, p.y - 5);
        }
    } else if (name == "wreck") {
        GD_SelFont(*this, 35);
        GD_CharXY(*this, colour, p.x, p.y, 75);
    } else if (name == "anchor") {
        dc_.SelectObject(TBrush::Null());
        dc_.MoveTo(p.x, p.y - 6);
        dc_.LineTo(p.x, p.y + 7);
        dc_.MoveTo(p.x - 4, p.y + 4);
        dc_.LineTo(p.x + 5, p.y + 4);
        dc_.Ellipse(p.x - 6, p.y - 8, p.x + 7, p.y - 2);
    } else if (name == "square") {
        dc_.Rectangle(p.x - 4, p.y - 4, p.x + 5, p.y + 5);
    } else if (name == "triangle") {
        TPoint t[3] = {{p.x - 5, p.y - 4}, {p.x + 5, p.y - 4}, {p.x, p.y + 6}};
        dc_.Polygon(t, 3);
    } else if (name == "circle") {
        dc_.Ellipse(p.x - 5, p.y - 5, p.x + 6, p.y + 6);
    } else {
        dc_.Ellipse(p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    }
}

void TMapContext::highlight(const MapObject& m) {
    dc_.SelectObject(TPen(ChartColor(kClrChMgd), 3));
    dc_.SelectObject(TBrush::Null());
    if (m.kind() == 2 || m.kind() == 3) {
        forEachRing(m, [&](const TPoint* p, int n) { clippedPolyline(dc_, p, n, viewClip_, m.kind() == 3); });
    } else {
        TPoint c = m.point();
        dc_.Ellipse(c.x - 12, c.y - 12, c.x + 13, c.y + 13);
    }
}

double TMapContext::safetyContour(const CellData& cell) {
    auto it = safetyContours_.find(&cell);
    if (it != safetyContours_.end()) return it->second;
    double best = std::numeric_limits<double>::infinity();
    const double safety = safetyDepth();
    for (const auto& o : cell.objects) {
        if (o.classCode != 45 && o.classCode != 44 && o.classCode != 46) continue;
        for (const auto& a : o.attrs)
            if ((a.code == 113 || a.code == 66 || a.code == 67) && a.kind == AttrKind::Number &&
                std::isfinite(a.number) && a.number >= safety && a.number < best)
                best = a.number;
    }
    safetyContours_.emplace(&cell, best);
    return best;
}

bool TMapContext::isSafetyContour(const MapObject& m) {
    const GdbObject* obj = m.object();
    double v = 0;
    if (!obj || obj->classCode() != 45 || !obj->getAttr(113, v)) return false;
    return std::fabs(v - safetyContour(*obj->cell())) < 1e-6;
}

void prSimpleLine(TMapContext& ctx, const MapObject& m, int colourEntry, int width, int style) {
    TDC& dc = ctx.dc();
    // The safety contour stands out, whatever draws it.
    if (ctx.isSafetyContour(m)) {
        colourEntry = kClrDepSc;
        width = std::max(width, 2);
        style = PS_SOLID;
    }
    bool closed = m.kind() == 3;
    // Wide solid lines as side-by-side one-pixel lines: stroking wide pens
    // costs far more and looks the same at two or three pixels.
    int passes = (style == PS_SOLID && width > 1) ? std::min(width, 3) : 1;
    dc.SelectObject(TPen(ChartColor(colourEntry), passes > 1 ? 1 : std::max(1, width), style));
    // A wide pen reaches half its width past the line, the passes a pixel.
    const TSize vp = dc.GetViewportExt(), win = dc.GetWindowExt();
    const double scale = win.cx ? std::abs(double(vp.cx) / win.cx) : 1.0;
    const int reach = passes > 1 ? 1 : int(std::ceil(std::max(1, width) * scale / 2));
    TMapContext::ClipLift lift(ctx, m.extent(), reach + 2);
    static const TPoint kOffsets[3] = {{0, 0}, {1, 1}, {-1, -1}};
    forEachRing(m, [&](const TPoint* p, int n) {
        if (n < 2) return;
        if (passes == 1) {
            clippedPolyline(dc, p, n, ctx.viewClip(), closed);
            return;
        }
        std::vector<TPoint> moved(p, p + n);
        for (int k = 0; k < passes; ++k) {
            for (int i = 0; i < n; ++i) moved[size_t(i)] = p[i] + kOffsets[k];
            clippedPolyline(dc, moved.data(), n, ctx.viewClip(), closed);
        }
    });
}

void prComplexLine(TMapContext& ctx, const MapObject& m, const StyledLine& line) {
    prSimpleLine(ctx, m, line.lineColour, line.lineWidth, line.lineStyle);
    if (line.text.empty()) return;
    const double repeat = std::max(50, line.repeat);
    forEachRing(m, [&](const TPoint* p, int n) {
        double next = repeat / 2, walked = 0;
        for (int i = 1; i < n; ++i) {
            double dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
            double len = std::hypot(dx, dy);
            while (len > 0 && walked + len >= next) {
                double t = (next - walked) / len;
                ctx.addLineLabel(line.text, TPoint(int(p[i - 1].x + dx * t), int(p[i - 1].y + dy * t)), line.textColour,
                                 (line.textFlags & 0x40) != 0);
                next += repeat;
            }
            walked += len;
        }
    });
}

namespace {
// A sounding's figures: the whole metres, and the tenths for values under 31.
struct SoundingFigures {
    char whole[16];
    char frac[4];
    bool drying;
};
// The decimal figures of a whole number (as "%d" writes it), into `out`.
void writeWhole(char (&out)[16], int n) {
    if (n < 0 || n > 999999999) {
        std::snprintf(out, sizeof out, "%d", n);
        return;
    }
    char digits[10];
    int count = 0;
    do digits[count++] = char('0' + n % 10);
    while ((n /= 10) != 0);
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = 0;
}

SoundingFigures figuresOf(double value) {
    SoundingFigures f{};
    f.drying = value < 0;
    const double v = std::fabs(value);
    int w = int(std::floor(v + 1e-9));
    int tenth = int(std::lround((v - w) * 10));
    if (tenth == 10) ++w, tenth = 0;
    writeWhole(f.whole, w);
    if (v < 31 && tenth) f.frac[0] = char('0' + tenth), f.frac[1] = 0;
    return f;
}

// Digits share one advance in the chart fonts: measured once per font.
int digitWidth(TDC& dc, int px) {
    auto measure = [&](int size) {
        TFont old = dc.SelectObject(textFont(size));
        const int w = std::max(1, dc.GetTextExtent(std::string_view("0123456789")).cx / 10);
        dc.SelectObject(old);
        return w;
    };
    static const int large = measure(12), small = measure(10);
    return px >= 12 ? large : small;
}
}  // namespace

void _DrawSoundValue(TMapContext& ctx, int x, int y, double value, int /*b69*/, int b92, int b111, int, int) {
    ctx.addSounding(x, y, value, b92, b111);
}

void TMapContext::addSounding(int x, int y, double value, int b92, int b111) {
    const SoundingFigures f = figuresOf(value);
    const int w = digitWidth(dc_, 12) * int(std::strlen(f.whole)), fw = digitWidth(dc_, 10) * int(std::strlen(f.frac));
    const bool bracketed = b111 == 3 || b111 == 4;
    // The figures' ink: the whole part on the baseline 4 below the point, the
    // tenths 3 lower still, the brackets either side.
    const int pad = bracketed ? 6 : 0;
    ChartText t;
    t.text = std::string(f.whole) + (*f.frac ? "." : "") + f.frac;
    t.anchor = TPoint(x, y);
    t.group = ChartText::kSounding;
    t.owner = drawing_;
    t.box = TRect(x - w / 2 - pad, y - 9, x + w / 2 + std::max(fw, pad) + 1, y + 5);
    fixed_.push_back({texts_.size(), x, y, value, b92, b111, 0, false});
    texts_.push_back(std::move(t));
}

void TMapContext::addLineLabel(const std::string& text, TPoint at, int colour, bool opaque) {
    // A contour's few depths repeat along it: measured once each.
    const TFont& font = textFont(10);
    auto [width, fresh] = lineLabelWidths_.try_emplace(text, 0);
    if (fresh) width->second = font.Width(QString::fromLatin1(text.data(), qsizetype(text.size())));
    const int w = width->second;
    ChartText t;
    t.text = text;
    t.anchor = at;
    t.group = ChartText::kContour;
    t.owner = drawing_;
    t.box = TRect(at.x - w / 2, at.y - font.Descent(), at.x + w - w / 2, at.y + font.Ascent());
    fixed_.push_back({texts_.size(), at.x, at.y, 0, 0, 0, colour, opaque});
    texts_.push_back(std::move(t));
}

void TMapContext::drawLineLabels(const std::vector<size_t>& placed) {
    if (placed.empty()) return;
    TDC& dc = dc_;
    dc.SelectObject(textFont(10));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    const TBrush background(ChartColor(kClrDepDw));
    int colour = -1;
    for (size_t k : placed) {
        const Fixed& f = fixed_[k];
        const ChartText& t = texts_[f.text];
        // The label's cell on the deep-water colour, as an opaque text sets it.
        if (f.opaque) dc.FillRect(t.box, background);
        if (f.colour != colour) dc.SetTextColor(ChartColor(colour = f.colour));
        dc.TextOut(t.box.left, f.y, t.text);
    }
}

void TMapContext::drawSoundings(const std::vector<size_t>& placed) {
    if (placed.empty()) return;
    TDC& dc = dc_;
    const double safety = depthStepCount() > 1 ? depthStep(1) : 10.0;
    const int digit = digitWidth(dc, 12);
    auto colourOf = [&](const Fixed& f) { return f.value <= safety ? kClrSndg2 : kClrSndg1; };
    // Each sounding's figures, written once for the three passes.
    std::vector<SoundingFigures> figures(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) figures[i] = figuresOf(fixed_[placed[i]].value);
    // The whole metres in one font, then the tenths in the other: a font is
    // chosen twice, not twice per sounding.
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    for (int pass = 0; pass < 2; ++pass) {
        dc.SelectObject(textFont(pass == 0 ? 12 : 10));
        int colour = -1;
        for (size_t i = 0; i < placed.size(); ++i) {
            const Fixed& f = fixed_[placed[i]];
            const SoundingFigures& fig = figures[i];
            if (pass == 1 && !*fig.frac) continue;
            if (colourOf(f) != colour) dc.SetTextColor(ChartColor(colour = colourOf(f)));
            const int w = digit * int(std::strlen(fig.whole));
            if (pass == 0) dc.TextOut(f.x - w / 2, f.y - 4, std::string_view(fig.whole));
            else dc.TextOut(f.x + w / 2, f.y - 7, std::string_view(fig.frac));
        }
    }
    // Drying heights underlined; doubtful or unreliable soundings (quality 3, 4) bracketed.
    dc.SelectObject(textFont(12));
    dc.SetTextAlign(TA_CENTER | TA_BASELINE);
    for (size_t i = 0; i < placed.size(); ++i) {
        const Fixed& f = fixed_[placed[i]];
        const SoundingFigures& fig = figures[i];
        const bool underlined = fig.drying || f.b92 == 4, bracketed = f.b111 == 3 || f.b111 == 4;
        if (!underlined && !bracketed) continue;
        const TColor ink = ChartColor(colourOf(f));
        const int half = digit * int(std::strlen(fig.whole)) / 2;
        if (underlined) {
            dc.SelectObject(TPen(ink, 1));
            dc.MoveTo(f.x - half, f.y - 6);
            dc.LineTo(f.x + half + 1, f.y - 6);
        }
        if (bracketed) {
            dc.SetTextColor(ink);
            dc.TextOut(f.x - half - 3, f.y - 4, std::string_view("("));
            dc.TextOut(f.x + half + 3, f.y - 4, std::string_view(")"));
        }
    }
}

void GD_SelFont(TMapContext& ctx, int font) {
    ctx.setFont(font);
    if (font != 35) ctx.dc().SelectObject(textFont(std::max(10, font / 10 * 4)));
}

void GD_CharXY(TMapContext& ctx, int colourEntry, int x, int y, int glyph) {
    TDC& dc = ctx.dc();
    TColor c = ChartColor(colourEntry);
    if (ctx.font() != 35) {
        char s[2] = {char(glyph), 0};
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(c);
        dc.SetTextAlign(TA_CENTER | TA_BASELINE);
        dc.TextOut(x, y, std::string_view(s));
        return;
    }
    ctx.addSymbolBox(TRect(x - 12, y - 7, x + 13, y + 9));
    dc.SelectObject(TPen(c, 1));
    dc.SelectObject(TBrush::Null());
    switch (glyph) {
    case 75:  // dangerous wreck: hull line with three masts in a dotted ring
        dc.MoveTo(x - 8, y);
        dc.LineTo(x + 9, y);
        for (int dx : {-4, 0, 4}) {
            dc.MoveTo(x + dx, y - 3);
            dc.LineTo(x + dx, y + 4);
        }
        dc.SelectObject(TPen(c, 1, PS_DOT));
        dc.Ellipse(x - 11, y - 6, x + 12, y + 7);
        break;
    case 76:  // distributed remains: dotted ring
        dc.SelectObject(TPen(c, 1, PS_DOT));
        dc.Ellipse(x - 8, y - 6, x + 9, y + 7);
        break;
    case 74:  // wreck showing mast
        dc.MoveTo(x - 6, y);
        dc.LineTo(x + 7, y);
        dc.MoveTo(x, y);
        dc.LineTo(x, y + 8);
        break;
    case 77: {  // wreck showing hull
        TPoint hull[4] = {{x - 7, y}, {x + 7, y}, {x + 4, y + 4}, {x - 4, y + 4}};
        dc.SelectObject(TBrush(c));
        dc.Polygon(hull, 4);
        break;
    }
    default:
        break;
    }
}
