// The chart's texts: names of aids and lights, light descriptions in INT 1's
// abbreviations, and labels; gathered while objects are drawn, placed at the
// end where they cover no text placed before them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "platform/chart/ChartDb.h"
#include "platform/chart/Map.h"
#include "platform/chart/Present.h"

namespace {
enum : int {
    kAttrCharacter = 58, kAttrColour = 59, kAttrHeight = 70, kAttrGroup = 72, kAttrPeriod = 86, kAttrRange = 117
};

const char* characterText(int c) {
    switch (c) {
    case 1: return "F";
    case 2: return "Fl";
    case 3: return "LFl";
    case 4: return "Q";
    case 5: return "VQ";
    case 6: return "UQ";
    case 7: return "Iso";
    case 8: return "Oc";
    case 9: return "IQ";
    case 10: return "IVQ";
    case 11: return "IUQ";
    case 12: return "Mo";
    case 13: return "FFl";
    case 14: return "Fl+LFl";
    case 15: return "Oc+Fl";
    case 16: return "F+LFl";
    case 17: return "Al.Oc";
    case 18: return "Al.LFl";
    case 19: return "Al.Fl";
    case 20: return "Al.Gr";
    case 25: return "Q";  // the long flash follows the group
    case 26: return "VQ";
    case 27: return "UQ";
    case 28: return "Al";
    case 29: return "Al.FFl";
    default: return nullptr;
    }
}

const char* colourLetters(int c) {
    switch (c) {
    case 1: return "W";
    case 3: return "R";
    case 4: return "G";
    case 5: return "Bu";
    case 6: return "Y";
    case 7: return "Gy";
    case 8: return "Br";
    case 9: return "Am";
    case 10: return "Vi";
    case 11: return "Or";
    case 12: return "Mg";
    case 13: return "Pk";
    default: return nullptr;
    }
}

// The order of colours in a description: white, red, green first.
int colourRank(int c) {
    static const int order[] = {1, 3, 4, 5, 6, 11, 9, 10, 7, 8, 12, 13};
    for (int i = 0; i < 12; ++i)
        if (order[i] == c) return i;
    return 99;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 10) / 10);
    return buf;
}

struct Parts {
    std::string rhythm, period, height;
    std::vector<int> colours, ranges;
};

// The parts of one light's description, each only when it is in range.
Parts partsOf(const GdbObject& light) {
    Parts p;
    std::vector<int32_t> ch;
    const int character = light.getAttrList(kAttrCharacter, ch) && !ch.empty() ? ch.front() : 0;
    const char* base = characterText(character);
    std::string group;
    if (light.getAttrText(kAttrGroup, group)) {
        // Only the characters of a signal group; "(1)" and "()" say nothing.
        std::string clean;
        for (char c : group)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '+' || c == '.') clean += c;
        group = clean.size() > 16 || clean == "(1)" || clean == "()" || clean.front() != '(' ? std::string() : clean;
    }
    if (base) {
        p.rhythm = base;
        if (character >= 25 && character <= 27) {
            // Quick with a long flash: the group before "+LFl".
            const size_t plus = group.find('+');
            p.rhythm += (plus == std::string::npos ? group : group.substr(0, plus)) + "+LFl";
        } else {
            p.rhythm += group;
        }
    }
    std::vector<int32_t> colours;
    light.getAttrList(kAttrColour, colours);
    for (int32_t c : colours)
        if (colourLetters(c) && std::find(p.colours.begin(), p.colours.end(), c) == p.colours.end()) p.colours.push_back(c);
    double v = 0;
    // Periods in tenths of a second: up to ten minutes.
    if (light.getAttr(kAttrPeriod, v) && std::isfinite(v) && v > 0 && v <= 6000) p.period = number(v / 10) + "s";
    if (light.getAttr(kAttrHeight, v) && std::isfinite(v) && v >= 0 && v <= 2000) p.height = number(std::round(v)) + "m";
    if (light.getAttr(kAttrRange, v) && std::isfinite(v) && v > 0 && v <= 100) p.ranges.push_back(int(std::lround(v)));
    return p;
}

std::string compose(Parts p) {
    std::sort(p.colours.begin(), p.colours.end(), [](int a, int b) { return colourRank(a) < colourRank(b); });
    std::string colours;
    for (int c : p.colours) colours += colourLetters(c);
    std::string out = p.rhythm;
    if (!colours.empty()) {
        // After a signal group the colours follow at once: "Fl(2)WR"; "Al.WR".
        const bool joined = !out.empty() && (out.back() == ')' || out == "Al");
        out += out.empty() || joined ? (out == "Al" ? "." : "") : " ";
        out += colours;
    }
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty()) out += ' ';
        out += part;
    };
    add(p.period);
    add(p.height);
    std::sort(p.ranges.begin(), p.ranges.end(), std::greater<int>());
    p.ranges.erase(std::unique(p.ranges.begin(), p.ranges.end()), p.ranges.end());
    std::string ranges;
    for (int r : p.ranges) ranges += (ranges.empty() ? "" : "-") + std::to_string(r);
    if (!ranges.empty()) add(ranges + "M");
    return out;
}

bool near(const TPoint& a, const TPoint& b, int d) { return std::abs(a.x - b.x) <= d && std::abs(a.y - b.y) <= d; }

const TFont& textFontOf(int px) {
    static const TFont small("Arial", -10), normal("Arial", -12), large("Arial", -14);
    return px <= 10 ? small : px <= 12 ? normal : large;
}

// The names and labels of a chart come back on every redraw: each is
// measured once for the font and the context's scale. The font is one of
// the three above, told apart by its height.
TSize measuredText(const TDC& dc, int fontHeight, const std::string& text) {
    struct Key {
        int font, vx, vy, wx, wy;
        std::string text;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return std::hash<std::string>()(k.text) ^ (size_t(k.font) * 0x9e3779b97f4a7c15ull) ^
                   (size_t(k.vx * 31 + k.vy) << 8) ^ (size_t(k.wx * 31 + k.wy) << 20);
        }
    };
    thread_local std::unordered_map<Key, TSize, Hash> known;
    const TSize vp = dc.GetViewportExt(), win = dc.GetWindowExt();
    Key key{fontHeight, vp.cx, vp.cy, win.cx, win.cy, text};
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    if (known.size() >= 65536) known.clear();
    const TSize ext = dc.GetTextExtent(std::string_view(text));
    known.emplace(std::move(key), ext);
    return ext;
}

// Boxes that share an edge overlap too: placed texts keep a pixel apart.
bool overlap(const TRect& a, const TRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Boxes placed so far, in squares over the view, for overlap tests that stay
// linear in the number of texts. Each box may name its owner, whose own
// texts it does not keep off.
class Placed {
public:
    // Squares of 32 pixels; over a view without bounds (the whole world) as
    // large as it takes to keep to 512 a side.
    explicit Placed(const TRect& bounds) : x0_(bounds.left), y0_(bounds.top) {
        const int64_t w = std::max<int64_t>(0, int64_t(bounds.right) - bounds.left),
                      h = std::max<int64_t>(0, int64_t(bounds.bottom) - bounds.top);
        while ((std::max(w, h) >> shift_) >= 512) ++shift_;
        cols_ = int(w >> shift_) + 1;
        rows_ = int(h >> shift_) + 1;
        heads_.assign(size_t(cols_) * size_t(rows_), -1);
    }

    bool free(const TRect& r, const CellObject* mine = nullptr) const {
        int cx0, cx1, cy0, cy1;
        span(r, cx0, cx1, cy0, cy1);
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x)
                for (int32_t n = heads_[size_t(y) * size_t(cols_) + size_t(x)]; n >= 0; n = links_[size_t(n)].next) {
                    const uint32_t i = links_[size_t(n)].box;
                    if ((!mine || owners_[i] != mine) && overlap(r, boxes_[i])) return false;
                }
        return true;
    }
    void add(const TRect& r, const CellObject* owner = nullptr) {
        const uint32_t i = uint32_t(boxes_.size());
        boxes_.push_back(r);
        owners_.push_back(owner);
        int cx0, cx1, cy0, cy1;
        span(r, cx0, cx1, cy0, cy1);
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x) {
                int32_t& head = heads_[size_t(y) * size_t(cols_) + size_t(x)];
                links_.push_back({i, head});
                head = int32_t(links_.size() - 1);
            }
    }

private:
    // Squares a box meets; a box beyond the view counts in the edge squares.
    void span(const TRect& r, int& cx0, int& cx1, int& cy0, int& cy1) const {
        auto col = [&](int v) { return int(std::clamp<int64_t>((int64_t(v) - x0_) >> shift_, 0, cols_ - 1)); };
        auto row = [&](int v) { return int(std::clamp<int64_t>((int64_t(v) - y0_) >> shift_, 0, rows_ - 1)); };
        cx0 = col(r.left), cx1 = col(r.right), cy0 = row(r.top), cy1 = row(r.bottom);
    }
    int x0_, y0_, cols_ = 1, rows_ = 1, shift_ = 5;
    // Each square's boxes as a list through `links_`, the newest first.
    struct Link {
        uint32_t box;
        int32_t next;
    };
    std::vector<int32_t> heads_;
    std::vector<Link> links_;
    std::vector<TRect> boxes_;
    std::vector<const CellObject*> owners_;
};

bool inside(const TRect& r, const TRect& view) {
    return r.left >= view.left && r.right <= view.right && r.top >= view.top && r.bottom <= view.bottom;
}
}  // namespace

std::string LightDescription(const GdbObject& light) { return compose(partsOf(light)); }

std::string LightDescription(const std::vector<const GdbObject*>& lights) {
    std::vector<Parts> merged;
    for (const GdbObject* l : lights) {
        Parts p = partsOf(*l);
        auto same = std::find_if(merged.begin(), merged.end(), [&](const Parts& m) {
            return m.rhythm == p.rhythm && m.period == p.period && m.height == p.height;
        });
        if (same == merged.end()) {
            merged.push_back(std::move(p));
            continue;
        }
        for (int c : p.colours)
            if (std::find(same->colours.begin(), same->colours.end(), c) == same->colours.end()) same->colours.push_back(c);
        same->ranges.insert(same->ranges.end(), p.ranges.begin(), p.ranges.end());
    }
    std::string out;
    for (const Parts& p : merged) {
        const std::string d = compose(p);
        if (d.empty()) continue;
        out += (out.empty() ? "" : " ") + d;
    }
    return out;
}

bool TMapContext::hides(const GdbObject& obj) const { return !hidden_.empty() && hidden_.count(&obj.obj()); }

void TMapContext::addText(const GdbObject& obj, std::string text, TPoint anchor, ChartText::Group group) {
    if (hides(obj)) return;
    // One name per object, even where its cell edge cuts it in two: an area
    // name once in the view, a point's text once at its place.
    auto& same = textsByName_[text];
    for (size_t i : same) {
        const ChartText& t = texts_[i];
        if (group == ChartText::kArea ? (t.group == group && t.classCode == obj.classCode()) : near(t.anchor, anchor, 2))
            return;
    }
    same.push_back(texts_.size());
    ChartText t;
    t.text = std::move(text);
    t.anchor = anchor;
    t.group = group;
    t.classCode = obj.classCode();
    t.owner = &obj.obj();
    texts_.push_back(std::move(t));
}

void TMapContext::addLightText(const GdbObject& light, TPoint at) {
    if (hides(light)) return;
    Parts p = partsOf(light);
    // The sectors of one light: one description with all their colours.
    // The same light at the same place, or within a pixel of it.
    auto key = [](int x, int y) { return (int64_t(x) << 32) ^ uint32_t(y); };
    LightText* same = nullptr;
    for (int dy = -1; dy <= 1 && !same; ++dy)
        for (int dx = -1; dx <= 1 && !same; ++dx) {
            auto it = lightsAt_.find(key(at.x + dx, at.y + dy));
            if (it == lightsAt_.end()) continue;
            for (size_t k : it->second) {
                LightText& l = lightTexts_[k];
                if (l.rhythm == p.rhythm && l.period == p.period && l.height == p.height) {
                    same = &l;
                    break;
                }
            }
        }
    // Major lights first: the one seen farthest.
    const int range = p.ranges.empty() ? 0 : *std::max_element(p.ranges.begin(), p.ranges.end());
    if (same) {
        LightText& l = *same;
        for (int c : p.colours)
            if (std::find(l.colours.begin(), l.colours.end(), c) == l.colours.end()) l.colours.push_back(c);
        l.ranges.insert(l.ranges.end(), p.ranges.begin(), p.ranges.end());
        texts_[l.text].text = compose({l.rhythm, l.period, l.height, l.colours, l.ranges});
        texts_[l.text].weight = std::max(texts_[l.text].weight, range);
        return;
    }
    auto& here = lightsAt_[key(at.x, at.y)];
    std::string text = compose(p);
    if (text.empty()) return;
    ChartText t;
    t.text = text;
    t.anchor = at;
    t.group = ChartText::kLight;
    t.classCode = light.classCode();
    t.owner = &light.obj();
    t.weight = range;
    here.push_back(lightTexts_.size());
    lightTexts_.push_back({texts_.size(), p.rhythm, p.period, p.height, p.colours, p.ranges});
    texts_.push_back(std::move(t));
}

void TMapContext::addSymbolBox(const TRect& covered) { symbols_.emplace_back(covered, drawing_); }

void TMapContext::flushTexts() {
    if (placed_ >= texts_.size()) {
        symbols_.clear();
        return;
    }
    const TRect view = textRect();
    // The squares reach a little past the screen; boxes beyond it share the edge squares.
    TRect bounds = view;
    bounds.Inflate(64, 64);
    Placed placed(bounds), symbols(bounds);
    for (const auto& [r, owner] : symbols_) symbols.add(r, owner);
    symbols_.clear();

    const int px = int(std::lround(2.6 * pxPerMm_));
    const TFont& font = textFontOf(px);
    TPen pen = dc_.GetPen();
    TFont oldFont = dc_.SelectObject(font);
    const TColor oldText = dc_.GetTextColor(), oldBkColour = dc_.GetBkColor();
    const int oldBk = dc_.GetBkMode();
    const unsigned oldAlign = dc_.GetTextAlign();
    const TDC::ClipRegion oldClip = dc_.GetClip();
    dc_.ClearClip();

    // Group by group, heavier first within a group, else in the order their objects were drawn.
    std::vector<size_t> order;
    order.reserve(texts_.size() - placed_);
    for (size_t i = placed_; i < texts_.size(); ++i)
        if (!texts_[i].fixed()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const ChartText &x = texts_[a], &y = texts_[b];
        return x.group != y.group ? x.group < y.group : x.weight > y.weight;
    });
    const int gap = int(std::lround(2.4 * pxPerMm_)), lift = int(std::lround(1.6 * pxPerMm_));
    // Names and descriptions side by side keep a blank apart, so that two never read as one.
    const int apart = std::max(2, int(std::lround(0.8 * pxPerMm_)));
    const int above = int(std::lround(7.5 * pxPerMm_));
    std::vector<TPoint> at;  // bottom-left corners, in the order they are tried
    for (size_t i : order) {
        ChartText& t = texts_[i];
        const TSize ext = measuredText(dc_, font.GetHeight(), t.text);
        const int w = ext.cx, h = ext.cy, line = h + 1;
        at.clear();
        if (t.group == ChartText::kArea) {
            const int x = t.anchor.x - w / 2, y = t.anchor.y - h / 2;
            for (int dy : {0, 1, -1, 2, -2})
                for (int dx : {0, -w / 2, w / 2}) at.push_back({x + dx, y + dy * line});
        } else {
            // Beside the symbol, to the right first, above its flare; then
            // stacked above and below on either side, then over and under it.
            const int x = t.anchor.x + gap, left = t.anchor.x - gap - w, y = t.anchor.y + lift;
            for (int row : {0, -1, 1})
                at.push_back({x, y + row * line});
            for (int row : {0, -1, 1})
                at.push_back({left, y + row * line});
            for (int row : {2, -2, 3, -3}) {
                at.push_back({x, y + row * line});
                at.push_back({left, y + row * line});
            }
            at.push_back({t.anchor.x - w / 2, t.anchor.y + above});
            at.push_back({t.anchor.x - w / 2, t.anchor.y - gap - h});
        }
        // On the screen, clear of the texts placed before it and of every
        // point symbol; else left out.
        for (const TPoint& p : at) {
            const TRect box(p.x, p.y, p.x + w, p.y + h);
            if (!inside(box, view) || !placed.free(TRect(box.left - apart, box.top, box.right + apart, box.bottom)) ||
                !symbols.free(box))
                continue;
            t.box = box;
            t.shown = true;
            break;
        }
        if (!t.shown) continue;
        placed.add(t.box);
        dc_.SetTextColor(ChartColor(kClrChBlk));
        dc_.SetBkMode(TRANSPARENT);
        dc_.SetTextAlign(TA_LEFT | TA_BOTTOM);
        dc_.TextOut(t.box.left, t.box.top, std::string_view(t.text));
    }
    // Soundings, then the depths of contours, where they stand: a sounding
    // may sit on its own danger's symbol.
    std::vector<size_t> shown[2];
    for (int pass = 0; pass < 2; ++pass) {
        const ChartText::Group group = pass == 0 ? ChartText::kSounding : ChartText::kContour;
        for (size_t k = 0; k < fixed_.size(); ++k) {
            ChartText& t = texts_[fixed_[k].text];
            if (t.group != group) continue;
            if (!placed.free(t.box) || !symbols.free(t.box, group == ChartText::kSounding ? t.owner : nullptr)) continue;
            t.shown = true;
            placed.add(t.box);
            shown[pass].push_back(k);
        }
    }
    drawSoundings(shown[0]);
    drawLineLabels(shown[1]);
    placed_ = texts_.size();
    fixed_.clear();
    textsByName_.clear();
    lightsAt_.clear();
    lightTexts_.clear();
    dc_.SetClip(oldClip);
    dc_.SetTextAlign(oldAlign);
    dc_.SetBkMode(oldBk);
    dc_.SetBkColor(oldBkColour);
    dc_.SetTextColor(oldText);
    dc_.SelectObject(oldFont);
    dc_.SelectObject(pen);
}

TMapContext::~TMapContext() { flushTexts(); }
