/*
 * Turns a click on the chart into a tree of the objects under it, or, during a light query, into
 * texts for the light popup. QueryObjectInfo makes a small geographic box round the click and asks
 * the database for candidates; Meets then drops those whose geometry misses the box.
 * CollectObjectInfo walks each survivor and its parts recursively, and AddChartInfoNode fills the
 * nodes. gLightQueryState switches the walk: when it is non-zero the gLightInfo globals are filled
 * and no tree is shown. Otherwise the tree reaches the dialog only if a coverage object was found
 * for its root.
 */
#include "chart/ObjectInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "chart/ChartLayers.h"
#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/chart/Map.h"

uint8_t gClass44Pending = 0;

namespace {

constexpr int kQueryHalfBox = 10;  // pixels round the point
constexpr int kAttrDescription = 87;
constexpr int kClassDepthArea = 44;

// Classes that stay out of the tree with all their parts: coastline,
// soundings, sea area, swept area, data quality, system of marks.
bool LeftOut(int cls) {
    switch (cls) {
        case 35: case 147: case 177: case 193: case 198: case 210: return true;
        default: return false;
    }
}

// Lateral beacons, buoys and light floats: their name titles the light popup.
bool NamesTheLight(int cls) { return cls == 9 || (cls >= 15 && cls <= 20); }

// One of the object's texts (code -5), whole.
std::string ObjectText(const GdbObject& o, int which) {
    // The first call passes no buffer and only asks for the length; the second fills a zeroed
    // buffer one byte longer, which leaves room for the terminator.
    const int len = o.getText(which, -5, nullptr, 0);
    if (len <= 0) return {};
    std::vector<char> buf(size_t(len) + 1);
    o.getText(which, -5, buf.data(), len + 1);
    return std::string(buf.data());
}

// Copies into a light text field, cut to leave room for the terminator.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    // With an 8-byte field, a text of 10 characters keeps its first 7 and the terminator goes to
    // index 7.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Whether a segment meets the rectangle (Liang-Barsky clipping).
bool SegmentMeets(const GeoPointZ& a, const GeoPointZ& b, const GeoRect& r) {
    // t0 to t1 is the stretch of the segment still inside. From lon 0 to 10 against west 4 and
    // east 6, the west edge raises t0 to 0.4 and the east edge lowers t1 to 0.6, so it meets.
    double t0 = 0, t1 = 1;
    const double dx = double(b.lon) - a.lon, dy = double(b.lat) - a.lat;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.lon) - r.west, double(r.east) - a.lon, double(a.lat) - r.south,
                         double(r.north) - a.lat};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge there is no crossing to divide for: the segment lies wholly on one
        // side. A zero-length segment takes this path four times and so becomes a point test.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Whether the object's own geometry meets the rectangle, not only its
// bounding box: a click beside a large area or a long line does not list it.
bool Meets(const CellObject& o, const GeoRect& r) {
    if (r.west > r.east) return true;  // across 180 degrees: the engine's box test stands
    const auto& pts = o.points;
    auto inside = [&](const GeoPointZ& p) {
        return p.lon >= r.west && p.lon <= r.east && p.lat >= r.south && p.lat <= r.north;
    };
    if (o.geomKind != kGeomLine && o.geomKind != kGeomArea) {
        if (pts.empty()) return true;
        return std::any_of(pts.begin(), pts.end(), inside);
    }
    // Without a ring table all points form one ring. With starts {0, 5} and 9 points, the rings
    // are 0 to 4 and 5 to 8.
    const size_t rings = std::max<size_t>(o.rings.size(), 1);
    auto ringStart = [&](size_t i) { return o.rings.empty() ? size_t(0) : size_t(o.rings[i]); };
    auto ringEnd = [&](size_t i) { return i + 1 < o.rings.size() ? size_t(o.rings[i + 1]) : pts.size(); };
    bool centreIn = false;
    // If no edge meets the rectangle, it lies entirely inside or entirely outside the area, so
    // testing its centre is enough.
    const double cx = (double(r.west) + r.east) / 2, cy = (double(r.south) + r.north) / 2;
    for (size_t k = 0; k < rings; ++k) {
        const size_t b = ringStart(k), e = std::min(ringEnd(k), pts.size());
        for (size_t i = b; i + 1 < e; ++i)
            if (SegmentMeets(pts[i], pts[i + 1], r)) return true;
        if (o.geomKind != kGeomArea || e <= b) continue;
        // A ring of one point has no segment for the loop above to test.
        if (e - b == 1 && inside(pts[b])) return true;
        // Even-odd rule over the closed ring, holes included.
        for (size_t i = b, j = e - 1; i < e; j = i++) {
            const GeoPointZ& p = pts[i];
            const GeoPointZ& q = pts[j];
            // The first condition also keeps the divisor from being zero, since an edge of
            // constant latitude never straddles cy. The flag carries over between rings: a centre
            // in a hole is flipped twice and ends up outside.
            if ((p.lat > cy) != (q.lat > cy) && cx < (double(q.lon) - p.lon) * (cy - p.lat) / (double(q.lat) - p.lat) + p.lon)
                centreIn = !centreIn;
        }
        // The edge from the last point back to the first is not among the consecutive pairs tested
        // above.
        if (e - b > 2 && SegmentMeets(pts[e - 1], pts[b], r)) return true;
    }
    return centreIn;
}

}  // namespace

// ---- TObjInfo ----------------------------------------------------------------

TObjInfo::TObjInfo(const char* label, const char* attributes, const char* description) {
    // A null text leaves the optional unset, which differs from an empty string: AddChartInfoNode
    // looks for a description only when none is set.
    if (label) Label = label;
    if (attributes) Attributes = attributes;
    if (description) Description = description;
}

TObjInfo::~TObjInfo() {
    while (First) {
        TObjInfo* c = First;
        // The link is read before the delete, as it lives in the child. Each child's destructor
        // frees its own subtree in turn.
        First = c->Next;
        delete c;
    }
}

void TObjInfo::Append(TObjInfo* child) {
    // The child must not be null or still belong to another parent, or it would be deleted twice.
    child->Next = nullptr;
    if (Last) Last->Next = child;
    else First = child;
    Last = child;
    ++Count;
}

// ---- the query -----------------------------------------------------------------

void TMapWindow::QueryObjectInfo(const TPoint& p) {
    TWaitCursor wait;
    TPoint screen = p;
    ClientToScreen(screen);
    // View coordinates start at the window's centre with y upwards. In an 800 by 600 client area,
    // a click at (450, 200) gives x = 50 and y = 100.
    const int x = p.x - ((gClientRect.left + gClientRect.right + 1) >> 1);
    const int y = ((gClientRect.top + gClientRect.bottom + 1) >> 1) - p.y;
    const GeoRect g =
        ViewExtent(gMainMapView, TRect(x - kQueryHalfBox, y - kQueryHalfBox, x + kQueryHalfBox, y + kQueryHalfBox));
    if (!gGeoDb || !gMainMapView.pMap) return;

    TGdbQuery query(gGeoDb);
    GdbSelection sel;
    const int32_t words[11] = {0, ObjectFilter, 0x0FFFFFFF, 2, 1, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(words), std::end(words), sel.words);
    query.setFormula(sel);
    if (!query.open(g, Map::round(ChartScale))) return;

    gClass44Pending = 1;
    auto root = std::make_unique<TObjInfo>();
    while (std::unique_ptr<GdbObject> o = query.next()) {
        if (!o->isUsable()) continue;
        // The engine hands out a buoy's light on its own too; it belongs under the buoy.
        if (o->obj().isPart) continue;
        if (!gLightQueryState && o->classCode() == kClassCoverage) {
            // The first coverage that meets the box becomes the root; one that fails the test
            // leaves the place open for the next.
            if (root->Object) continue;
            MapObject m(1, -1);
            if (o->project(*gMainMapView.pMap, g, m) && Meets(o->obj(), g)) AddChartInfoNode(m.releaseObject(), *root);
            continue;
        }
        CollectObjectInfo(std::move(o), *root, g);
    }
    query.close();
    // Without a coverage the root, with whatever was collected under it, is freed on return.
    // Ownership is released only in the call to the dialog.
    if (!gLightQueryState && root->Object) {
        gPlaceCursorRequest = 0;
        if (gMapWindowDialogs.objectTree) gMapWindowDialogs.objectTree(*this, screen, root.release());
    }
}

void TMapWindow::CollectObjectInfo(std::unique_ptr<GdbObject> o, TObjInfo& parent, const GeoRect& g) {
    // Only parts can arrive here unusable, as the query loop skips such objects; they go on
    // without a geometry test.
    if (o->isUsable()) {
        MapObject m(1, -1);
        if (!o->project(*gMainMapView.pMap, g, m)) return;
        if (m.empty()) {
            // No geometry of its own: it is where its first part is.
            std::unique_ptr<GdbObject> first = o->firstPart();
            MapObject mp(1, -1);
            if (!first || !first->project(*gMainMapView.pMap, g, mp) || !Meets(first->obj(), g)) return;
        } else if (!Meets(o->obj(), g)) {
            return;
        }
        // The walk continues with the object held by the projection, which replaces the one passed
        // in.
        o = m.releaseObject();
        if (!o) return;
    }
    auto node = std::make_unique<TObjInfo>();
    TObjInfo* walkParent = node.get();
    const int cls = o->classCode();
    if (gLightQueryState) {
        if (NamesTheLight(cls)) {
            for (int i = 0; i < o->attrCount(); ++i) {
                const CellAttr& a = o->attrAt(i);
                if (a.code != kAttrName) continue;
                // There is no break, so the last name attribute wins. The name "A,B" becomes two
                // pieces with a carriage return between them.
                CopyField(gLightInfoTitle, a.text);
                std::replace(std::begin(gLightInfoTitle), std::end(gLightInfoTitle), ',', '\r');
            }
        } else if (cls == kClassLight) {
            for (int i = 0; i < o->attrCount(); ++i) {
                const CellAttr& a = o->attrAt(i);
                // The first text found for each field stays, and later lights fill only what is
                // still empty, so the fields must be empty before a new query.
                if (a.code == kAttrCharacteristic && !gLightInfoTexts.character[0])
                    CopyField(gLightInfoTexts.character, a.text);
                else if (a.code == kAttrPeriod && !gLightInfoTexts.period[0])
                    CopyField(gLightInfoTexts.period, a.text);
                else if (a.code == kAttrGroup && !gLightInfoTexts.group[0])
                    CopyField(gLightInfoTexts.group, a.text);
            }
            // The state stays non-zero, so the rest of the walk remains a light query.
            gLightQueryState = 2;
            return;
        }
        // Nothing is linked in a light query; the node only carries the walk.
        node->Object = std::move(o);
    } else {
        if (LeftOut(cls)) return;
        // This comes after the geometry test, so a depth area that misses the box does not use up
        // the single place.
        if (cls == kClassDepthArea) {
            if (!gClass44Pending) return;
            gClass44Pending = 0;
        }
        TObjInfo* n = node.release();
        // The parent owns the node from here on; n stays valid as long as the tree does.
        parent.Append(n);
        AddChartInfoNode(std::move(o), *n);
        walkParent = n;
    }
    const GdbObject& holder = *walkParent->Object;
    for (std::unique_ptr<GdbObject> part = holder.firstPart(); part;) {
        // The next part is fetched first, because the recursion takes ownership of the current
        // one.
        std::unique_ptr<GdbObject> next = holder.nextPart(*part);
        CollectObjectInfo(std::move(part), *walkParent, g);
        part = std::move(next);
    }
}

void TMapWindow::AddChartInfoNode(std::unique_ptr<GdbObject> o, TObjInfo& n) {
    n.Object = std::move(o);
    const GdbObject& obj = *n.Object;
    n.Label = ObjectText(obj, 0);
    if (!n.Description) {
        for (int i = 0; i < obj.attrCount(); ++i) {
            const CellAttr& a = obj.attrAt(i);
            // The first non-empty description wins.
            if (a.code == kAttrDescription && !a.text.empty()) {
                n.Description = a.text;
                break;
            }
        }
    }
    std::string text = ObjectText(obj, 1);
    // The first line is dropped: "A\nB" leaves "B", while a text without a line break is kept
    // whole.
    const size_t br = text.find('\n');
    if (br != std::string::npos) text.erase(0, br + 1);
    n.Attributes = std::move(text);
}
