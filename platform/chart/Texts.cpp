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

// Boxes placed so far, in squares of the view, for overlap tests that stay
// linear in the number of texts.
class Placed {
public:
    bool free(const TRect& r) const {
        for (int y = r.top >> kShift; y <= r.bottom >> kShift; ++y)
            for (int x = r.left >> kShift; x <= r.right >> kShift; ++x) {
                auto it = squares_.find(key(x, y));
                if (it == squares_.end()) continue;
                for (const TRect& o : it->second)
                    if (r.left <= o.right && o.left <= r.right && r.top <= o.bottom && o.top <= r.bottom) return false;
            }
        return true;
    }
    void add(const TRect& r) {
        for (int y = r.top >> kShift; y <= r.bottom >> kShift; ++y)
            for (int x = r.left >> kShift; x <= r.right >> kShift; ++x) squares_[key(x, y)].push_back(r);
    }

private:
    static constexpr int kShift = 6;  // 64-pixel squares
    static int64_t key(int x, int y) { return (int64_t(x) << 32) ^ uint32_t(y); }
    std::unordered_map<int64_t, std::vector<TRect>> squares_;
};
}  // namespace

std::string LightDescription(const GdbObject& light) { return compose(partsOf(light)); }

void TMapContext::addText(const GdbObject& obj, std::string text, TPoint anchor, ChartText::Group group) {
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
    if (same) {
        LightText& l = *same;
        for (int c : p.colours)
            if (std::find(l.colours.begin(), l.colours.end(), c) == l.colours.end()) l.colours.push_back(c);
        l.ranges.insert(l.ranges.end(), p.ranges.begin(), p.ranges.end());
        texts_[l.text].text = compose({l.rhythm, l.period, l.height, l.colours, l.ranges});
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
    here.push_back(lightTexts_.size());
    lightTexts_.push_back({texts_.size(), p.rhythm, p.period, p.height, p.colours, p.ranges});
    texts_.push_back(std::move(t));
}

void TMapContext::flushTexts() {
    if (placed_ >= texts_.size()) return;
    const int px = int(std::lround(2.6 * pxPerMm_));
    const TFont& font = textFontOf(px);
    TPen pen = dc_.GetPen();
    TFont oldFont = dc_.SelectObject(font);
    const TColor oldText = dc_.SetTextColor(ChartColor(kClrChBlk));
    const int oldBk = dc_.SetBkMode(TRANSPARENT);
    const unsigned oldAlign = dc_.SetTextAlign(TA_LEFT | TA_BOTTOM);
    const TDC::ClipRegion oldClip = dc_.GetClip();
    dc_.ClearClip();
    Placed placed, symbols;
    for (const TRect& r : symbols_) symbols.add(r);
    symbols_.clear();
    // Group by group, each in the order its objects were drawn.
    std::vector<size_t> order;
    for (size_t i = placed_; i < texts_.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts_[a].group < texts_[b].group; });
    const int gap = int(std::lround(2.4 * pxPerMm_)), lift = int(std::lround(1.6 * pxPerMm_));
    for (size_t i : order) {
        ChartText& t = texts_[i];
        const TSize ext = dc_.GetTextExtent(std::string_view(t.text));
        const int w = ext.cx, h = ext.cy;
        std::vector<TPoint> at;  // bottom-left corners, in the order they are tried
        if (t.group == ChartText::kArea) {
            at = {{t.anchor.x - w / 2, t.anchor.y - h / 2}, {t.anchor.x - w / 2, t.anchor.y + h / 2},
                  {t.anchor.x - w / 2, t.anchor.y - 3 * h / 2}};
        } else {
            // Beside the symbol, to the right first, above its flare.
            const int x = t.anchor.x + gap, left = t.anchor.x - gap - w, y = t.anchor.y + lift;
            at = {{x, y},         {x, y - h},     {x, y + h},         {left, y},         {left, y - h},
                  {left, y + h},  {x, y - 2 * h}, {x, y + 2 * h},     {left, y - 2 * h}, {left, y + 2 * h},
                  {x + w / 2, y - 3 * h}, {x + w / 2, y + 3 * h}};
        }
        // A place clear of texts and symbols, else one clear of texts.
        bool done = false;
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (const TPoint& p : at) {
                const TRect box(p.x, p.y, p.x + w, p.y + h);
                if (!placed.free(box) || (pass == 0 && !symbols.free(box))) continue;
                t.box = box;
                done = true;
                break;
            }
        // A light's description and an aid's name are never left out.
        if (!done && t.group <= ChartText::kName) {
            t.box = TRect(at[0].x, at[0].y, at[0].x + w, at[0].y + h);
            done = true;
        }
        if (!done) continue;
        placed.add(t.box);
        t.shown = true;
        dc_.TextOut(t.box.left, t.box.top, std::string_view(t.text));
    }
    placed_ = texts_.size();
    textsByName_.clear();
    lightsAt_.clear();
    lightTexts_.clear();
    dc_.SetClip(oldClip);
    dc_.SetTextAlign(oldAlign);
    dc_.SetBkMode(oldBk);
    dc_.SetTextColor(oldText);
    dc_.SelectObject(oldFont);
    dc_.SelectObject(pen);
}

TMapContext::~TMapContext() { flushTexts(); }
