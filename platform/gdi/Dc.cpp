#include "platform/gdi/Dc.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

namespace {

// A painter on a scratch image, drawing with a one-pixel pen of `colour`
// as the surfaces draw (no smoothing, a device clip): what it sets is what
// the raster engine sets on a surface for the same shape.
void ScratchPainter(QPainter& p, const QRect& clip, QColor colour) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(clip);
    QPen q(colour);
    q.setWidth(0);
    q.setCapStyle(Qt::FlatCap);
    p.setPen(q);
}

QPainter::CompositionMode Rop2Mode(int rop) {
    switch (rop) {
        case R2_BLACK: return QPainter::RasterOp_ClearDestination;
        case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
        case R2_MASKNOTPEN: return QPainter::RasterOp_NotSourceAndDestination;
        case R2_NOTCOPYPEN: return QPainter::RasterOp_NotSource;
        case R2_MASKPENNOT: return QPainter::RasterOp_SourceAndNotDestination;
        case R2_NOT: return QPainter::RasterOp_NotDestination;
        case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
        case R2_NOTMASKPEN: return QPainter::RasterOp_NotSourceOrNotDestination;
        case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
        case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
        case R2_MERGENOTPEN: return QPainter::RasterOp_NotSourceOrDestination;
        case R2_MERGEPENNOT: return QPainter::RasterOp_SourceOrNotDestination;
        case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
        case R2_WHITE: return QPainter::RasterOp_SetDestination;
        default: return QPainter::CompositionMode_SourceOver;
    }
}

bool BltMode(uint32_t rop, QPainter::CompositionMode* mode) {
    switch (rop) {
        case SRCCOPY: *mode = QPainter::CompositionMode_Source; return true;
        case SRCPAINT: *mode = QPainter::RasterOp_SourceOrDestination; return true;
        case SRCAND: *mode = QPainter::RasterOp_SourceAndDestination; return true;
        case SRCINVERT: *mode = QPainter::RasterOp_SourceXorDestination; return true;
        case SRCERASE: *mode = QPainter::RasterOp_SourceAndNotDestination; return true;
        case NOTSRCCOPY: *mode = QPainter::RasterOp_NotSource; return true;
        case NOTSRCERASE: *mode = QPainter::RasterOp_NotSourceAndNotDestination; return true;
        case MERGEPAINT: *mode = QPainter::RasterOp_NotSourceOrDestination; return true;
        default: return false;
    }
}

// Half away from zero as lround, without its call for every point drawn:
// the part after the point is taken exactly.
int Round(double v) {
    if (!(std::fabs(v) < 2147483647.0)) return int(std::lround(v));
    const int whole = int(v);
    const double part = v - whole;
    return part >= 0.5 ? whole + 1 : part <= -0.5 ? whole - 1 : whole;
}

// The smallest rectangle holding the points (at least one).
QRect BoxOf(const std::vector<QPoint>& pts) {
    int x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
    for (const QPoint& q : pts) {
        x0 = std::min(x0, q.x()), x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y()), y1 = std::max(y1, q.y());
    }
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

}  // namespace

// ---- construction, objects --------------------------------------------------

TDC::TDC(std::shared_ptr<TSurface> surface) : surface_(std::move(surface)) { initial_ = st_; }

TDC::~TDC() = default;

TPen TDC::SelectObject(const TPen& pen) { return Swap(st_.pen, pen); }
TBrush TDC::SelectObject(const TBrush& brush) { return Swap(st_.brush, brush); }
TFont TDC::SelectObject(const TFont& font) { return Swap(st_.font, font); }

TPalette TDC::SelectObject(const TPalette& palette, bool /*forceBackground*/) {
    TPalette old = st_.palette;
    st_.palette = palette;
    surface_->shownPalette = palette.Identity();
    return old;
}

TBitmap TDC::SelectObject(const TBitmap&) { return TBitmap(); }

void TDC::RestorePen() { st_.pen = initial_.pen; }
void TDC::RestoreBrush() { st_.brush = initial_.brush; }
void TDC::RestoreFont() { st_.font = initial_.font; }
void TDC::RestorePalette() { SelectObject(initial_.palette); }
void TDC::RestoreObjects() {
    RestorePen();
    RestoreBrush();
    RestoreFont();
    RestorePalette();
    RestoreBitmap();
}

int TDC::RealizePalette() { return st_.palette.GetNumEntries(); }

int TDC::SaveDC() {
    saved_.push_back(st_);
    return int(saved_.size());
}

bool TDC::RestoreDC(int savedIndex) {
    int n = int(saved_.size());
    int target = savedIndex < 0 ? n + savedIndex + 1 : savedIndex;  // -1 = the last saved
    if (target < 1 || target > n) return false;
    st_ = saved_[size_t(target - 1)];
    saved_.resize(size_t(target - 1));
    if (!st_.bitmap.IsNull()) surface_ = st_.bitmap.Surface();
    surface_->shownPalette = st_.palette.Identity();
    return true;
}

// ---- clipping ---------------------------------------------------------------

bool TDC::SelectClipPolyPolygon(const TPoint* points, const int* counts, int polygons) {
    if (!points || !counts || polygons <= 0) {
        st_.clip.reset();
        return true;
    }
    QRegion region;
    int at = 0;
    for (int k = 0; k < polygons; ++k) {
        const int n = counts[k];
        if (n < 3) {
            at += std::max(n, 0);
            continue;
        }
        QPolygon poly;
        poly.reserve(n);
        for (int i = 0; i < n; ++i) {
            TPoint d = LPtoDP(points[at + i]);
            poly << QPoint(d.x, d.y);
        }
        at += n;
        region ^= QRegion(poly, Qt::OddEvenFill);
    }
    st_.clip = std::make_shared<const QRegion>(std::move(region));
    return true;
}

bool TDC::SelectClipRect(const TRect& rect) {
    st_.clip = std::make_shared<const QRegion>(DeviceRect(rect.left, rect.top, rect.right, rect.bottom));
    return true;
}

// ---- mapping ----------------------------------------------------------------

int TDC::SetMapMode(int mode) {
    int old = st_.mapMode;
    st_.mapMode = mode;
    if (mode == MM_TEXT) {
        st_.winExt = {1, 1};
        st_.vpExt = {1, 1};
    }
    return old;
}

bool TDC::SetWindowExt(const TSize& s, TSize* old) {
    if (old) *old = st_.winExt;
    if (st_.mapMode != MM_ANISOTROPIC && st_.mapMode != MM_ISOTROPIC) return false;
    if (s.cx == 0 || s.cy == 0) return false;
    st_.winExt = s;
    return true;
}

bool TDC::SetViewportExt(const TSize& s, TSize* old) {
    if (old) *old = st_.vpExt;
    if (st_.mapMode != MM_ANISOTROPIC && st_.mapMode != MM_ISOTROPIC) return false;
    if (s.cx == 0 || s.cy == 0) return false;
    st_.vpExt = s;
    return true;
}

namespace {
// One axis from logical to device units. A scale of plus or minus one (a
// chart flips y) comes out of the doubles as the exact integer, so it is
// taken in integers: extents this small keep the product exact.
inline int ToDevice(int v, int winOrg, int winExt, int vpExt, int vpOrg) {
    const int d = v - winOrg;
    if (std::abs(winExt) <= (1 << 21)) {
        if (vpExt == winExt) return d + vpOrg;
        if (vpExt == -winExt) return int(-int64_t(d)) + vpOrg;
    }
    return Round(double(d) * vpExt / winExt) + vpOrg;
}
}  // namespace

TPoint TDC::LPtoDP(const TPoint& p) const {
    const State& s = st_;
    if (s.winExt == s.vpExt)
        return {p.x - s.winOrg.x + s.vpOrg.x, p.y - s.winOrg.y + s.vpOrg.y};
    return {ToDevice(p.x, s.winOrg.x, s.winExt.cx, s.vpExt.cx, s.vpOrg.x),
            ToDevice(p.y, s.winOrg.y, s.winExt.cy, s.vpExt.cy, s.vpOrg.y)};
}

void TDC::LPtoDP(TPoint* points, int count) const {
    for (int i = 0; i < count; ++i) points[i] = LPtoDP(points[i]);
}

void TDC::DPtoLP(TPoint* points, int count) const {
    const State& s = st_;
    for (int i = 0; i < count; ++i) {
        TPoint& p = points[i];
        p = {Round(double(p.x - s.vpOrg.x) * s.winExt.cx / s.vpExt.cx) + s.winOrg.x,
             Round(double(p.y - s.vpOrg.y) * s.winExt.cy / s.vpExt.cy) + s.winOrg.y};
    }
}

double TDC::ScaleX() const { return std::abs(double(st_.vpExt.cx) / st_.winExt.cx); }
double TDC::ScaleY() const { return std::abs(double(st_.vpExt.cy) / st_.winExt.cy); }

QRect TDC::DeviceRect(int l, int t, int r, int b) const {
    TPoint a = LPtoDP(TPoint(l, t));
    TPoint z = LPtoDP(TPoint(r, b));
    int x0 = std::min(a.x, z.x), x1 = std::max(a.x, z.x);
    int y0 = std::min(a.y, z.y), y1 = std::max(a.y, z.y);
    return QRect(x0, y0, x1 - x0, y1 - y0);  // right and bottom exclusive
}

// ---- painter state ----------------------------------------------------------

QRgb TDC::Resolve(TColor c) const {
    if (c.IsPaletteIndex()) return st_.palette.Rgb(c.Index());
    return qRgb(c.Red(), c.Green(), c.Blue());
}

QPainter& TDC::Begin() const {
    QPainter& p = surface_->Painter(this);
    using Clip = TSurface::PainterState::Clip;
    TSurface::PainterState& applied = surface_->AppliedState();
    if (st_.clip) {
        if (applied.clip != Clip::On || applied.region != st_.clip) {
            p.setClipRegion(*st_.clip);
            // After clipping was switched off, a new region stays off in the
            // raster engine until clipping is switched on again.
            p.setClipping(false);
            p.setClipping(true);
            applied.clip = Clip::On;
            applied.region = st_.clip;
        }
    } else if (applied.clip != Clip::Device) {
        // Unclipped drawing is clipped to the whole image: the same pixels,
        // but the raster engine then writes one-pixel lines straight into
        // the image instead of span by span.
        p.setClipRect(QRect(0, 0, p.device()->width(), p.device()->height()));
        p.setClipping(false);
        p.setClipping(true);
        applied.clip = Clip::Device;
        applied.region.reset();
    }
    if (!applied.hintsSet) {
        p.setRenderHint(QPainter::Antialiasing, false);
        applied.hintsSet = true;
    }
    return p;
}

bool TDC::ApplyRop(QPainter& p) const {
    if (st_.rop2 == R2_NOP) return false;
    p.setCompositionMode(Rop2Mode(st_.rop2));
    return true;
}

bool TDC::ApplyPen(QPainter& p) const {
    const TPen& pen = st_.pen;
    TSurface::PainterState& applied = surface_->AppliedState();
    const int style = pen.GetStyle();
    const QRgb colour = style == PS_NULL ? 0 : Resolve(pen.GetColor());
    const int w = style == PS_NULL ? 0 : Round(pen.GetWidth() * ScaleX());
    const bool same = applied.penSet && applied.penStyle == style && applied.penColour == colour && applied.penWidth == w;
    applied.penSet = true;
    applied.penStyle = style;
    applied.penColour = colour;
    applied.penWidth = w;
    if (style == PS_NULL) {
        if (!same) p.setPen(Qt::NoPen);
        return false;
    }
    if (same) return true;
    QPen q{QColor(colour)};
    if (w <= 1) {
        q.setWidth(0);  // one device pixel
        q.setCapStyle(Qt::FlatCap);
    } else {
        q.setWidth(w);
        q.setCapStyle(Qt::RoundCap);
        q.setJoinStyle(Qt::RoundJoin);
    }
    switch (pen.GetStyle()) {
        case PS_DASH: q.setStyle(Qt::DashLine); break;
        case PS_DOT: q.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: q.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: q.setStyle(Qt::DashDotDotLine); break;
        default: q.setStyle(Qt::SolidLine); break;
    }
    p.setPen(q);
    return true;
}

QImage TDC::PatternImage(const TBrush& brush) const {
    QImage img(8, 8, QImage::Format_RGB32);
    QRgb zero = Resolve(st_.textColor), one = Resolve(st_.bkColor);
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < 8; ++x) line[x] = brush.PatternBit(x, y) ? one : zero;
    }
    return img;
}

bool TDC::ApplyBrush(QPainter& p) const {
    const TBrush& b = st_.brush;
    switch (b.GetKind()) {
        case TBrush::Kind::Null: p.setBrush(Qt::NoBrush); return false;
        case TBrush::Kind::Solid: p.setBrush(QColor(Resolve(b.GetColor()))); return true;
        case TBrush::Kind::Pattern: p.setBrush(QBrush(PatternImage(b))); return true;
    }
    return false;
}

void TDC::Touch(const QRect& r) const {
    if (surface_->onChanged && !r.isEmpty()) surface_->Changed(r);
}

// ---- lines ------------------------------------------------------------------

bool TDC::MoveTo(int x, int y, TPoint* old) {
    if (old) *old = st_.pos;
    st_.pos = {x, y};
    return true;
}

bool TDC::DrawPolyline(const std::vector<QPoint>& pts) {
    if (pts.size() < 2) return true;
    if (KeptPolyline(pts)) {
        if (surface_->onChanged) {
            QRect box = QRect(pts[0], pts[0]);
            for (const QPoint& q : pts) box |= QRect(q, q);
            Touch(box.adjusted(-2, -2, 2, 2));
        }
        return true;
    }
    QPainter& p = Begin();
    if (!ApplyRop(p) || !ApplyPen(p)) return true;
    p.drawPolyline(pts.data(), int(pts.size()));
    if (surface_->onChanged) {
        // Only a window needs to know where: it shows that part again.
        int x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
        for (const QPoint& q : pts) {
            x0 = std::min(x0, q.x()), x1 = std::max(x1, q.x());
            y0 = std::min(y0, q.y()), y1 = std::max(y1, q.y());
        }
        int m = std::max(1, p.pen().width()) + 1;
        Touch(QRect(QPoint(x0 - m, y0 - m), QPoint(x1 + m, y1 + m)));
    }
    return true;
}

bool TDC::LineTo(int x, int y) {
    TPoint a = LPtoDP(st_.pos), b = LPtoDP(TPoint(x, y));
    st_.pos = {x, y};
    if (DirectLine(a, b)) {
        Touch(QRect(QPoint(std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2), QPoint(std::max(a.x, b.x) + 2, std::max(a.y, b.y) + 2)));
        return true;
    }
    QPainter& p = Begin();
    if (!ApplyRop(p) || !ApplyPen(p)) return true;
    p.drawLine(QPoint(a.x, a.y), QPoint(b.x, b.y));
    if (surface_->onChanged) {
        int m = std::max(1, p.pen().width()) + 1;
        Touch(QRect(QPoint(std::min(a.x, b.x) - m, std::min(a.y, b.y) - m), QPoint(std::max(a.x, b.x) + m, std::max(a.y, b.y) + m)));
    }
    return true;
}

namespace {
// The device points of the shape being drawn, kept between calls: a chart
// redraw draws thousands of shapes and need allocate for none of them.
std::vector<QPoint>& DevicePoints(int count) {
    thread_local std::vector<QPoint> pts;
    pts.resize(size_t(std::max(count, 0)));
    return pts;
}
}  // namespace

bool TDC::Polyline(const TPoint* points, int count) {
    std::vector<QPoint>& pts = DevicePoints(count);
    for (int i = 0; i < count; ++i) {
        const TPoint d = LPtoDP(points[i]);
        pts[size_t(i)] = QPoint(d.x, d.y);
    }
    return DrawPolyline(pts);
}

bool TDC::PolylineTo(const TPoint* points, int count) {
    if (count <= 0) return true;
    std::vector<QPoint> pts;
    pts.reserve(size_t(count) + 1);
    TPoint d = LPtoDP(st_.pos);
    pts.emplace_back(d.x, d.y);
    for (int i = 0; i < count; ++i) {
        d = LPtoDP(points[i]);
        pts.emplace_back(d.x, d.y);
    }
    st_.pos = points[count - 1];
    return DrawPolyline(pts);
}

// ---- shapes -----------------------------------------------------------------

bool TDC::Polygon(const TPoint* points, int count) {
    if (count < 2) return true;
    std::vector<QPoint>& pts = DevicePoints(count);
    for (int i = 0; i < count; ++i) {
        const TPoint d = LPtoDP(points[i]);
        pts[size_t(i)] = QPoint(d.x, d.y);
    }
    if (KeptPolygon(pts)) {
        if (surface_->onChanged) Touch(BoxOf(pts).adjusted(-2, -2, 2, 2));
        return true;
    }
    QPainter& p = Begin();
    if (!ApplyRop(p)) return true;
    ApplyPen(p);
    ApplyBrush(p);
    p.drawPolygon(pts.data(), count, st_.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    if (surface_->onChanged) {
        int m = std::max(1, p.pen().width()) + 1;
        Touch(BoxOf(pts).adjusted(-m, -m, m, m));
    }
    return true;
}

bool TDC::Rectangle(int l, int t, int r, int b) {
    QRect d = DeviceRect(l, t, r, b);
    if (d.isEmpty()) return true;
    if (DirectRectangle(d)) {
        Touch(d);
        return true;
    }
    QPainter& p = Begin();
    if (!ApplyRop(p)) return true;
    bool hasBrush = ApplyBrush(p);
    QBrush brush = p.brush();
    const TPen& pen = st_.pen;
    if (pen.GetStyle() == PS_NULL) {
        if (hasBrush) p.fillRect(d, brush);
    } else if (pen.GetStyle() == PS_SOLID || pen.GetStyle() == PS_INSIDEFRAME) {
        // Border bands and interior drawn apart, so that every pixel is
        // touched once and raster operations come out exact.
        int pw = std::max(1, Round(pen.GetWidth() * ScaleX()));
        QColor pc(Resolve(pen.GetColor()));
        if (2 * pw >= d.width() || 2 * pw >= d.height()) {
            p.fillRect(d, pc);
        } else {
            if (hasBrush) p.fillRect(d.adjusted(pw, pw, -pw, -pw), brush);
            p.fillRect(QRect(d.left(), d.top(), d.width(), pw), pc);
            p.fillRect(QRect(d.left(), d.bottom() - pw + 1, d.width(), pw), pc);
            p.fillRect(QRect(d.left(), d.top() + pw, pw, d.height() - 2 * pw), pc);
            p.fillRect(QRect(d.right() - pw + 1, d.top() + pw, pw, d.height() - 2 * pw), pc);
        }
    } else {
        if (hasBrush) p.fillRect(d.adjusted(1, 1, -1, -1), brush);
        ApplyPen(p);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(d.left(), d.top(), d.width() - 1, d.height() - 1));
    }
    Touch(d);
    return true;
}

bool TDC::Ellipse(int l, int t, int r, int b) {
    QRect d = DeviceRect(l, t, r, b);
    if (d.width() < 1 || d.height() < 1) return true;
    if (DirectEllipse(QRect(d.left(), d.top(), d.width() - 1, d.height() - 1))) {
        Touch(d.adjusted(-1, -1, 1, 1));
        return true;
    }
    QPainter& p = Begin();
    if (!ApplyRop(p)) return true;
    ApplyPen(p);
    ApplyBrush(p);
    p.drawEllipse(QRect(d.left(), d.top(), d.width() - 1, d.height() - 1));
    int m = std::max(1, p.pen().width());
    Touch(d.adjusted(-m, -m, m, m));
    return true;
}

bool TDC::RoundRect(int l, int t, int r, int b, int ew, int eh) {
    QRect d = DeviceRect(l, t, r, b);
    if (d.width() < 1 || d.height() < 1) return true;
    QPainter& p = Begin();
    if (!ApplyRop(p)) return true;
    ApplyPen(p);
    ApplyBrush(p);
    p.drawRoundedRect(QRectF(d.left(), d.top(), d.width() - 1, d.height() - 1), std::abs(ew * ScaleX()) / 2.0,
                      std::abs(eh * ScaleY()) / 2.0);
    int m = std::max(1, p.pen().width());
    Touch(d.adjusted(-m, -m, m, m));
    return true;
}

// ---- text -------------------------------------------------------------------

namespace {
// The style the painter state records for the pen a text set: no PS_* style.
constexpr int kTextPen = -1;
}  // namespace

bool TDC::DrawText(TPoint at, unsigned options, const TRect* rect, const QString& text) {
    unsigned align = st_.textAlign;
    if (align & TA_UPDATECP) at = st_.pos;
    TPoint dp = LPtoDP(at);
    const double scale = ScaleY();
    const TFont& tf = st_.font;
    QFont font = tf.QtFont(scale);
    // At scale 1 the font's kept metrics and widths; else the scaled font's.
    std::optional<QFontMetrics> scaled;
    if (scale != 1.0) scaled.emplace(font);
    // The width costs a layout of the text: only when something uses it.
    const bool needWidth = (align & TA_CENTER) || (align & TA_UPDATECP) || st_.bkMode == OPAQUE || rect ||
                           tf.GetEscapement() != 0 || surface_->onChanged;
    const int w = !needWidth ? 0 : scaled ? scaled->horizontalAdvance(text) : tf.Width(text);
    const int h = scaled ? scaled->height() : tf.Height();
    const int ascent = scaled ? scaled->ascent() : tf.Ascent();
    int x0 = dp.x, top = dp.y;
    switch (align & TA_CENTER) {
        case TA_RIGHT: x0 = dp.x - w; break;
        case TA_CENTER: x0 = dp.x - w / 2; break;
        default: break;
    }
    switch (align & TA_BASELINE) {
        case TA_BOTTOM: top = dp.y - h; break;
        case TA_BASELINE: top = dp.y - ascent; break;
        default: break;
    }
    QPainter& p = Begin();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);  // text ignores the raster operation
    QRect cell(x0, top, w, h);
    QRect touched = cell;
    QRect box;
    if (rect) box = DeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    if (rect && (options & ETO_OPAQUE)) {
        p.fillRect(box, QColor(Resolve(st_.bkColor)));
        touched |= box;
    }
    const bool clipped = rect && (options & ETO_CLIPPED);
    if (clipped) {
        p.setClipRect(box, st_.clip ? Qt::IntersectClip : Qt::ReplaceClip);
        touched &= box;
    }
    int esc = tf.GetEscapement();
    if (st_.bkMode == OPAQUE && esc == 0) p.fillRect(cell, QColor(Resolve(st_.bkColor)));
    // The text's pen, a plain one of its colour, is set again only when a
    // line or another colour of text came between: its style is kept as
    // kTextPen, which no line pen has.
    TSurface::PainterState& applied = surface_->AppliedState();
    const QRgb ink = Resolve(st_.textColor);
    if (!applied.penSet || applied.penStyle != kTextPen || applied.penColour != ink) {
        p.setPen(QColor(ink));
        applied.penSet = true;
        applied.penStyle = kTextPen;
        applied.penColour = ink;
        applied.penWidth = 0;
    }
    // Plain upright text at scale 1 is drawn from its kept shaping (the
    // glyphs carry their font); the rest is laid out on every call.
    const bool shapedOnce = esc == 0 && scale == 1.0 && !font.underline() && !font.strikeOut();
    if (!shapedOnce) p.setFont(font);
    if (esc != 0) {
        // Escapement turns the text counter-clockwise on screen about its reference point.
        p.save();
        p.translate(dp.x, dp.y);
        p.rotate(-esc / 10.0);
        p.drawText(QPoint(x0 - dp.x, top - dp.y + ascent), text);
        p.restore();
        int m = w + h;
        touched = QRect(dp.x - m, dp.y - m, 2 * m, 2 * m);
    } else if (shapedOnce) {
        const TFont::Shaped& shaped = tf.ShapedText(text);
        const QPointF origin(x0, top + ascent - shaped.ascent);
        for (const QGlyphRun& run : shaped.runs) p.drawGlyphRun(origin, run);
    } else {
        p.drawText(QPoint(x0, top + ascent), text);
    }
    // The clipping Begin set stays for the next primitive, unless the
    // rectangle replaced it.
    if (clipped) {
        p.setClipping(false);
        applied.clip = TSurface::PainterState::Clip::Off;
        applied.region.reset();
    }
    if (align & TA_UPDATECP) st_.pos.x += Round(w / ScaleX());
    Touch(touched);
    return true;
}

bool TDC::TextOut(int x, int y, std::string_view text) {
    return DrawText({x, y}, 0, nullptr, QString::fromLatin1(text.data(), qsizetype(text.size())));
}
bool TDC::TextOut(int x, int y, const QString& text) { return DrawText({x, y}, 0, nullptr, text); }
bool TDC::ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text) {
    return DrawText({x, y}, options, rect, QString::fromLatin1(text.data(), qsizetype(text.size())));
}
bool TDC::ExtTextOut(int x, int y, unsigned options, const TRect* rect, const QString& text) {
    return DrawText({x, y}, options, rect, text);
}

TSize TDC::GetTextExtent(const QString& text) const {
    if (ScaleY() == 1.0) return {Round(st_.font.Width(text) / ScaleX()), st_.font.Height()};
    QFontMetrics fm(st_.font.QtFont(ScaleY()));
    return {Round(fm.horizontalAdvance(text) / ScaleX()), Round(fm.height() / ScaleY())};
}
TSize TDC::GetTextExtent(std::string_view text) const {
    return GetTextExtent(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

// ---- pixels and blocks ------------------------------------------------------

TColor TDC::SetPixel(int x, int y, TColor color) {
    TPoint d = LPtoDP(TPoint(x, y));
    if (d.x < 0 || d.y < 0 || d.x >= surface_->Width() || d.y >= surface_->Height()) return TColor(0xffffffffu);
    QRgb c = Resolve(color);
    QPainter& p = Begin();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(d.x, d.y, 1, 1), QColor(c));
    Touch(QRect(d.x, d.y, 1, 1));
    return TColor(qRed(c), qGreen(c), qBlue(c));
}

TColor TDC::GetPixel(int x, int y) const {
    TPoint d = LPtoDP(TPoint(x, y));
    if (d.x < 0 || d.y < 0 || d.x >= surface_->Width() || d.y >= surface_->Height()) return TColor(0xffffffffu);
    QRgb c = surface_->Image().pixel(d.x, d.y);
    return TColor(qRed(c), qGreen(c), qBlue(c));
}

bool TDC::FillRect(const TRect& rect, const TBrush& brush) {
    QRect d = DeviceRect(rect.left, rect.top, rect.right, rect.bottom);
    if (d.isEmpty() || brush.GetKind() == TBrush::Kind::Null) return true;
    if (brush.GetKind() == TBrush::Kind::Solid && !st_.clip && DirectFill(d, Resolve(brush.GetColor()))) {
        Touch(d);
        return true;
    }
    QPainter& p = Begin();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (brush.GetKind() == TBrush::Kind::Solid)
        p.fillRect(d, QColor(Resolve(brush.GetColor())));
    else
        p.fillRect(d, QBrush(PatternImage(brush)));
    Touch(d);
    return true;
}

bool TDC::PatBlt(const TRect& rect, uint32_t rop) {
    QRect d = DeviceRect(rect.left, rect.top, rect.right, rect.bottom);
    if (d.isEmpty()) return true;
    QPainter& p = Begin();
    switch (rop) {
        case BLACKNESS:
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(d, QColor(0, 0, 0));
            break;
        case WHITENESS:
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(d, QColor(255, 255, 255));
            break;
        case DSTINVERT:
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            p.fillRect(d, QColor(0, 0, 0));
            break;
        case PATCOPY:
            if (!ApplyBrush(p)) return true;
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(d, p.brush());
            break;
        default:
            return false;
    }
    Touch(d);
    return true;
}

bool TDC::BitBlt(int dstX, int dstY, int width, int height, const TDC& src, int srcX, int srcY, uint32_t rop) {
    QPainter::CompositionMode mode;
    if (!BltMode(rop, &mode)) {
        TPoint a(dstX, dstY);
        return PatBlt(TRect(a, TSize(width, height)), rop);
    }
    QRect d = DeviceRect(dstX, dstY, dstX + width, dstY + height);
    TPoint s = src.LPtoDP(TPoint(srcX, srcY));
    if (d.isEmpty()) return true;
    QRect sr(s.x, s.y, d.width(), d.height());
    QImage part;
    const QImage* from = &src.surface_->Image();
    if (src.surface_ == surface_) {
        part = from->copy(sr);  // overlapping copy within one surface
        from = &part;
        sr.moveTo(0, 0);
    }
    if (src.surface_->IsMonochrome() && !surface_->IsMonochrome()) {
        // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
        QImage conv = from->copy(sr);
        QRgb zero = Resolve(st_.textColor), one = Resolve(st_.bkColor);
        for (int y = 0; y < conv.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(conv.scanLine(y));
            for (int x = 0; x < conv.width(); ++x) line[x] = qGray(line[x]) >= 128 ? one : zero;
        }
        part = std::move(conv);
        from = &part;
        sr.moveTo(0, 0);
    }
    QRect changed = d;
    if (!st_.clip && DirectBlit(rop, d, *from, sr, surface_->onChanged ? &changed : nullptr)) {
        Touch(changed);
        return true;
    }
    QPainter& p = Begin();
    p.setCompositionMode(mode);
    p.drawImage(d.topLeft(), *from, sr);
    Touch(d);
    return true;
}

namespace {

// The pixels the raster engine sets for an ellipse of one size with a
// one-pixel pen and a brush: runs (offsets from the rectangle's corner) of
// the outline and of the inside. It draws such an ellipse by whole spans
// found in integers from the size alone, the inside of a row before its
// outline, and no pixel twice within either; so the same runs at another
// place are what it would set there. Kept per size: zones are drawn by the
// hundred on every redraw, the raster engine's blends of a pattern brush
// and a raster operation pixel by pixel cost far more than the runs.
struct EllipseRuns {
    struct Run {
        int y, x, length;
    };
    std::vector<Run> outline, inside;
};

const EllipseRuns& EllipseRunsOf(int width, int height, bool pen, bool brush) {
    static std::map<std::tuple<int, int, bool, bool>, EllipseRuns> kept;
    const auto key = std::make_tuple(width, height, pen, brush);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    if (kept.size() >= 4096) kept.clear();
    // Drawn once at (1, 1) with the outline and the inside as two bits.
    QImage scratch(width + 4, height + 4, QImage::Format_RGB32);
    scratch.fill(0);
    {
        QPainter p(&scratch);
        ScratchPainter(p, scratch.rect(), QColor(0, 0, 1));
        if (!pen) p.setPen(Qt::NoPen);
        p.setBrush(brush ? QBrush(QColor(0, 0, 2)) : QBrush(Qt::NoBrush));
        p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        p.drawEllipse(QRect(1, 1, width, height));
    }
    EllipseRuns& runs = kept[key];
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (QRgb bit : {QRgb(1), QRgb(2)}) {
            std::vector<EllipseRuns::Run>& into = bit == 1 ? runs.outline : runs.inside;
            for (int x = 0; x < scratch.width();) {
                if (!(row[x] & bit)) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < scratch.width() && (row[end] & bit)) ++end;
                into.push_back({y - 1, x - 1, end - x});
                x = end;
            }
        }
    }
    return runs;
}

// The pixels the raster engine sets for a one-pixel line from (0, 0) to
// (dx, dy), as offsets: it steps along the line in fixed point from its
// ends alone, so a line of the same direction and length sets the same
// pixels wherever it lies unclipped. Kept for short lines: the arrowheads
// and legs of routes come by the ten thousand on every redraw. A line's
// pixels lie beside it, so only a band of five pixels along it is read.
constexpr int kKeptLineReach = 32;

struct LineShape {
    bool known = false;
    std::vector<QPoint> pixels;
    // The pixels as offsets in the rows of a surface of this stride.
    qsizetype stride = 0;
    std::vector<qsizetype> offsets;
};

const std::vector<qsizetype>& LinePixels(int dx, int dy, qsizetype stride) {
    static std::vector<LineShape> kept;
    constexpr int side = 2 * kKeptLineReach + 1;
    if (kept.empty()) kept.resize(size_t(side) * side);
    LineShape& shape = kept[size_t(dy + kKeptLineReach) * side + size_t(dx + kKeptLineReach)];
    if (shape.known && shape.stride == stride) return shape.offsets;
    if (!shape.known) {
        const int margin = 4, w = std::abs(dx) + 2 * margin + 1, h = std::abs(dy) + 2 * margin + 1;
        const QPoint from(dx < 0 ? margin - dx : margin, dy < 0 ? margin - dy : margin);
        QImage scratch(w, h, QImage::Format_RGB32);
        scratch.fill(0);
        {
            QPainter p(&scratch);
            ScratchPainter(p, scratch.rect(), QColor(255, 255, 255));
            p.drawLine(from, from + QPoint(dx, dy));
        }
        std::vector<QPoint>& pixels = shape.pixels;
        auto take = [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < w && y < h && (scratch.pixel(x, y) & 0xffffffu)) {
                pixels.push_back(QPoint(x, y) - from);
                scratch.setPixel(x, y, 0);
            }
        };
        const bool alongX = std::abs(dx) >= std::abs(dy);
        const int steps = alongX ? std::abs(dx) : std::abs(dy), sign = (alongX ? dx : dy) < 0 ? -1 : 1;
        for (int i = -2; i <= steps + 2; ++i) {
            const int s = sign * i;
            const int across = steps ? int(std::lround(double(s) * (alongX ? dy : dx) / (alongX ? dx : dy))) : 0;
            for (int k = -2; k <= 2; ++k) {
                if (alongX) take(from.x() + s, from.y() + across + k);
                else take(from.x() + across + k, from.y() + s);
            }
        }
        shape.known = true;
    }
    shape.stride = stride;
    shape.offsets.clear();
    for (const QPoint& o : shape.pixels) shape.offsets.push_back(o.y() * stride + o.x());
    return shape.offsets;
}

// What the raster engine's opaque source over and raster operations set
// on 32-bit pixels.
template <int Rop>
inline QRgb RopPixel(QRgb s, QRgb d) {
    if constexpr (Rop == R2_MASKPEN) return (s & d) | 0xff000000u;
    else if constexpr (Rop == R2_NOTMASKPEN) return ~(s & d) | 0xff000000u;
    else return s | 0xff000000u;
}

// Which of a row's eight pixels are not white: those a masking operation
// changes.
inline unsigned Unmasked(const QRgb* source) {
    unsigned m = 0;
    for (int c = 0; c < 8; ++c)
        if (source[c] != 0xffffffffu) m |= 1u << c;
    return m;
}

// A run set in a raster operation from a source that repeats every eight
// pixels (`source` holds them twice over), four pixels at a time where the
// processor can.
template <int Rop>
inline void RopSpan(QRgb* t, int x, int to, const QRgb* source, unsigned unmasked) {
    if constexpr (Rop == R2_MASKPEN) {
        // White masks nothing: a hatch in this operation changes a few
        // pixels of its grid of eight, most rows none.
        if (unmasked == 0) return;
        const unsigned rest = unmasked & (unmasked - 1);
        if ((rest & (rest - 1)) == 0) {  // one or two
            for (unsigned m = unmasked; m; m &= m - 1) {
                const int c = __builtin_ctz(m);
                for (int at = x + ((c - x) & 7); at < to; at += 8) t[at] = RopPixel<Rop>(source[c], t[at]);
            }
            return;
        }
    }
#ifdef __SSE2__
    if (to - x >= 8) {
        for (; x & 3; ++x) t[x] = RopPixel<Rop>(source[x & 7], t[x]);
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u)), ones = _mm_set1_epi32(-1);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (x & 7)));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (x & 7) + 4));
        auto op = [&](__m128i s, QRgb* at) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i r;
            if constexpr (Rop == R2_MASKPEN) r = _mm_and_si128(s, d);
            else if constexpr (Rop == R2_NOTMASKPEN) r = _mm_xor_si128(_mm_and_si128(s, d), ones);
            else r = s;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(r, opaque));
        };
        for (; x + 8 <= to; x += 8) {
            op(a, t + x);
            op(b, t + x + 4);
        }
    }
#endif
    for (; x < to; ++x) t[x] = RopPixel<Rop>(source[x & 7], t[x]);
}

template <int Rop>
void RopRuns(const std::vector<EllipseRuns::Run>& runs, const QRect& at, QRgb* base, qsizetype stride, int width,
             int height, const QRgb (*rows)[16], bool oneRow) {
    unsigned unmasked[8];
    for (int i = 0; i < (oneRow ? 1 : 8); ++i) unmasked[i] = Unmasked(rows[i]);
    for (const EllipseRuns::Run& r : runs) {
        const int y = at.y() + r.y;
        if (y < 0 || y >= height) continue;
        const int x = std::max(at.x() + r.x, 0), to = std::min(at.x() + r.x + r.length, width);
        const int row = oneRow ? 0 : (y & 7);
        RopSpan<Rop>(base + y * stride, x, to, rows[row], unmasked[row]);
    }
}

}  // namespace

// Unclipped drawing in copy or one of the masking raster operations on a
// colour surface: written in place, as the raster engine would blend it.
bool TDC::CanDrawDirect() const {
    const int rop = st_.rop2;
    return !st_.clip && (rop == R2_COPYPEN || rop == R2_MASKPEN || rop == R2_NOTMASKPEN) && !surface_->IsMonochrome() &&
           surface_->Image().format() == QImage::Format_RGB32 && surface_->DirectLine(0);
}

// The brush's colour in every pixel of the device's grid of eight; a
// pattern lies on that grid. Each row holds its eight pixels twice over.
void TDC::BrushRows(QRgb (&rows)[8][16]) const {
    const TBrush& brush = st_.brush;
    if (brush.GetKind() != TBrush::Kind::Pattern) {
        std::fill_n(&rows[0][0], 8 * 16, Resolve(brush.GetColor()));
        return;
    }
    // The last pattern in its colours, kept: hatched areas come by the hundred.
    static TBrush keptBrush = TBrush::Null();
    static QRgb keptZero = 0, keptOne = 0, kept[8][16];
    const QRgb zero = Resolve(st_.textColor), one = Resolve(st_.bkColor);
    if (!(keptBrush == brush) || keptZero != zero || keptOne != one) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) kept[y][x] = brush.PatternBit(x & 7, y) ? one : zero;
        keptBrush = brush, keptZero = zero, keptOne = one;
    }
    std::copy(&kept[0][0], &kept[0][0] + 8 * 16, &rows[0][0]);
}

// An unclipped ellipse with a pen of one pixel or none, set run by run
// where the raster engine would set its spans.
bool TDC::DirectEllipse(const QRect& rect) {
    const int rop = st_.rop2;
    if (!CanDrawDirect() || rect.width() < 2 || rect.height() < 2 || rect.width() > 4096 || rect.height() > 4096)
        return false;
    const TPen& pen = st_.pen;
    const bool hasPen = pen.GetStyle() != PS_NULL;
    if (hasPen && (pen.GetStyle() != PS_SOLID || Round(pen.GetWidth() * ScaleX()) > 1)) return false;
    const bool hasBrush = st_.brush.GetKind() != TBrush::Kind::Null;
    const EllipseRuns& runs = EllipseRunsOf(rect.width(), rect.height(), hasPen, hasBrush);
    QRgb pattern[8][16];
    if (hasBrush) BrushRows(pattern);
    const QRgb penColour = hasPen ? Resolve(pen.GetColor()) : 0;
    const int width = surface_->Width(), height = surface_->Height();
    QRgb* base = surface_->DirectLine(0);
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb penRow[1][16];
    std::fill_n(penRow[0], 16, penColour);
    const auto apply = rop == R2_MASKPEN      ? RopRuns<R2_MASKPEN>
                       : rop == R2_NOTMASKPEN ? RopRuns<R2_NOTMASKPEN>
                                              : RopRuns<R2_COPYPEN>;
    if (hasBrush) apply(runs.inside, rect, base, stride, width, height, pattern, false);
    if (hasPen) apply(runs.outline, rect, base, stride, width, height, penRow, true);
    return true;
}

namespace {

// Polylines and polygons drawn again as the raster engine drew them, by
// their pixels: a redraw in the same view draws the same tracks, lines and
// areas again, and the engine's one-pixel polylines cost it a step per
// pixel with the joins of its segments worked out anew, its fills in a
// pattern and a raster operation a blend per pixel. The pixels of a shape
// depend on its points alone where it lies unclipped; they are taken from
// the engine by drawing it on a scratch image and reading them back (for a
// polyline a band of five pixels along each segment, for a polygon its
// box), which costs about two drawings. So they are taken only for points
// drawn twice before (a chart that moved has moved all its lines, a view is
// often drawn once, and one redraw may draw a shape twice), and out of a
// credit that drawing through the engine earns: a redraw that takes many
// costs at most a quarter more.
class KeptShapes {
public:
    enum Kind { kPolyline, kPolygonAlternate, kPolygonWinding };
    struct Span {
        int y, x, length;
    };
    // What the engine sets: the pen's pixels (offsets in rows of `stride`)
    // and, for a polygon, the brush's spans (inside before outline).
    struct Pixels {
        std::vector<uint32_t> pen;
        std::vector<Span> fill;
    };
    // The pixels of a shape, when they are kept or are taken now; else
    // null: the shape is drawn through the engine.
    const Pixels* Find(Kind kind, const std::vector<QPoint>& pts, const QSize& within, qsizetype stride) {
        const Measure m = Measured(kind, pts);
        ++finds_;
        Slot* slot = SlotOf(m.key);
        if (slot->state == kEmpty) {
            // Seen once: only its key. A view on the move draws every shape
            // anew, and copying each one's points would be for nothing.
            if (used_ >= kMaxShapes || bytes_ > kMaxBytes) {
                Forget();
                slot = SlotOf(m.key);
            }
            *slot = Slot{m.key, kSeenOnce, finds_};
            ++used_;
            Earn(m.cost);
            return nullptr;
        }
        slot->lastFind = finds_;
        if (slot->state == kSeenOnce) {
            // Seen twice, which one redraw may do with a shape it draws
            // twice: still only its key.
            slot->state = kSeenTwice;
            Earn(m.cost);
            return nullptr;
        }
        if (slot->state == kSeenTwice) {
            // Seen again: its points from now on. Another shape of the same
            // key would only be taken as itself, from its own points.
            slot->state = NewEntry(kind, pts);
            bytes_ += pts.size() * sizeof(QPoint);
        }
        Entry& e = entries_[slot->state - kFirstEntry];
        if (e.kind != kind || e.points != pts) return nullptr;  // another shape of the same hash: drawn by the engine
        if (e.taken && e.within != within) {
            // Taken on a surface of another size, which may have cut it.
            bytes_ -= Bytes(e) - e.points.size() * sizeof(QPoint);
            e.pixels = {};
            e.taken = false;
        }
        if (!e.taken) {
            if (credit_ < m.cost) {
                Earn(m.cost);
                return nullptr;
            }
            credit_ -= m.cost;
            Take(e, within, stride);
            bytes_ += Bytes(e) - e.points.size() * sizeof(QPoint);
        } else if (e.stride != stride) {
            for (uint32_t& o : e.pixels.pen) o = uint32_t((o / e.stride) * stride + o % e.stride);
            e.stride = stride;
        }
        return &e.pixels;
    }

private:
    static constexpr size_t kMaxShapes = 1u << 16, kMaxBytes = size_t{48} << 20;
    static constexpr double kCreditPerStep = 0.25, kMaxCredit = 1 << 20;
    struct Measure {
        uint64_t key;
        double cost;
    };
    // The shape's key, and about what the engine spends on it: a step per
    // pixel of its outline, and for a polygon a blend per pixel of its
    // inside. One pass: a chart redraw measures every shape it draws. The
    // key hashes a point a word, in two lanes that do not wait on each other.
    static Measure Measured(Kind kind, const std::vector<QPoint>& pts) {
        constexpr uint64_t kPrime = 1099511628211ull;
        auto word = [](const QPoint& p) { return uint64_t(uint32_t(p.x())) | uint64_t(uint32_t(p.y())) << 32; };
        auto step = [](const QPoint& p, const QPoint& q) {
            return int64_t(1) + std::max(std::abs(q.x() - p.x()), std::abs(q.y() - p.y()));
        };
        const size_t n = pts.size();
        uint64_t a = 1469598103934665603ull ^ uint64_t(kind), b = n;
        int64_t steps = 0;
        int x0 = n ? pts[0].x() : 0, x1 = x0, y0 = n ? pts[0].y() : 0, y1 = y0;
        for (size_t i = 0; i < n; ++i) {
            const QPoint& p = pts[i];
            if (i & 1) b = (b ^ word(p)) * kPrime;
            else a = (a ^ word(p)) * kPrime;
            if (i + 1 < n) steps += step(p, pts[i + 1]);
            x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
        }
        double cost = double(steps);
        if (kind != kPolyline && n) cost += double(x1 - x0 + 1) * double(y1 - y0 + 1) / 4;
        return {(a ^ (b >> 29) ^ (b << 35)) * kPrime, cost};
    }
    void Earn(double cost) { credit_ = std::min(kMaxCredit, credit_ + kCreditPerStep * cost); }
    double credit_ = 0;
    struct Entry {
        Kind kind;
        std::vector<QPoint> points;
        Pixels pixels;
        qsizetype stride;
        bool taken;
        QSize within;
    };
    // The keys in a table of open addressing, twice the shapes it holds:
    // a shape new to it costs a probe or two, not a node and a division.
    static constexpr uint32_t kEmpty = 0, kSeenOnce = 1, kSeenTwice = 2, kFirstEntry = 3;
    struct Slot {
        uint64_t key = 0;
        uint32_t state = kEmpty;  // or the entry's index from kFirstEntry
        uint64_t lastFind = 0;
    };
    static constexpr int kSlotBits = 17;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    static_assert(kSlots == 2 * kMaxShapes);
    Slot* SlotOf(uint64_t key) {
        if (slots_.empty()) slots_.resize(kSlots);
        size_t i = size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - kSlotBits));
        while (slots_[i].state != kEmpty && slots_[i].key != key) i = (i + 1) & (kSlots - 1);
        return &slots_[i];
    }
    uint32_t NewEntry(Kind kind, const std::vector<QPoint>& pts) {
        Entry e{kind, pts, {}, 0, false, {}};
        if (!free_.empty()) {
            const uint32_t at = free_.back();
            free_.pop_back();
            entries_[at] = std::move(e);
            return at + kFirstEntry;
        }
        entries_.push_back(std::move(e));
        return uint32_t(entries_.size() - 1) + kFirstEntry;
    }
    // Full: those not asked for in the last half a store's worth of finds
    // go (a recording track leaves a polyline behind at each point it
    // gains), all of them when every one was asked for lately.
    void Forget() {
        const uint64_t recent = finds_ - std::min<uint64_t>(finds_, kMaxShapes / 2);
        std::vector<Slot> old(kSlots);
        old.swap(slots_);
        used_ = 0;
        for (const Slot& o : old) {
            if (o.state == kEmpty) continue;
            if (o.lastFind < recent) {
                Drop(o.state);
                continue;
            }
            *SlotOf(o.key) = o;
            ++used_;
        }
        if (used_ >= kMaxShapes || bytes_ > kMaxBytes) {
            slots_.assign(kSlots, Slot{});
            entries_.clear();
            free_.clear();
            used_ = 0;
            bytes_ = 0;
        }
    }
    void Drop(uint32_t state) {
        if (state < kFirstEntry) return;
        Entry& e = entries_[state - kFirstEntry];
        bytes_ -= Bytes(e);
        e = Entry{};
        free_.push_back(state - kFirstEntry);
    }
    static size_t Bytes(const Entry& e) {
        return e.points.size() * sizeof(QPoint) + e.pixels.pen.size() * sizeof(uint32_t) +
               e.pixels.fill.size() * sizeof(Span);
    }
    // Drawn by the engine on the scratch image, which is left blank again:
    // every pixel found is cleared.
    void Take(Entry& e, const QSize& within, qsizetype stride) {
        if (scratch_.width() < within.width() || scratch_.height() < within.height()) {
            scratch_ = QImage(std::max(scratch_.width(), within.width()), std::max(scratch_.height(), within.height()),
                              QImage::Format_RGB32);
            scratch_.fill(0);
        }
        e.stride = stride;
        e.taken = true;
        e.within = within;
        {
            QPainter p(&scratch_);
            ScratchPainter(p, QRect(QPoint(0, 0), within), QColor(0, 0, 1));
            if (e.kind == kPolyline) {
                p.drawPolyline(e.points.data(), int(e.points.size()));
            } else {
                // The outline and the inside as two bits.
                p.setBrush(QColor(0, 0, 2));
                p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
                p.drawPolygon(e.points.data(), int(e.points.size()),
                              e.kind == kPolygonWinding ? Qt::WindingFill : Qt::OddEvenFill);
            }
        }
        if (e.kind == kPolyline) TakeBands(e);
        else TakeBox(e, within);
    }
    // A polygon's pixels lie within two pixels of its box.
    void TakeBox(Entry& e, const QSize& within) {
        const QRect box = BoxOf(e.points).adjusted(-2, -2, 2, 2) & QRect(QPoint(0, 0), within);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(scratch_.scanLine(y));
            for (int x = box.left(); x <= box.right();) {
                if (row[x] & 2u) {
                    int end = x + 1;
                    while (end <= box.right() && (row[end] & 2u)) ++end;
                    e.pixels.fill.push_back({y, x, end - x});
                    x = end;
                } else {
                    ++x;
                }
            }
            for (int x = box.left(); x <= box.right(); ++x) {
                if (row[x] & 1u) e.pixels.pen.push_back(uint32_t(y * e.stride + x));
                row[x] = 0xff000000u;
            }
        }
    }
    // A polyline's pixels lie within two pixels of its segments.
    void TakeBands(Entry& e) {
        const int w = scratch_.width(), h = scratch_.height();
        QRgb* base = reinterpret_cast<QRgb*>(scratch_.bits());
        const qsizetype stride = scratch_.bytesPerLine() / qsizetype(sizeof(QRgb));
        auto found = [&](int x, int y) { e.pixels.pen.push_back(uint32_t(y * e.stride + x)); };
        for (size_t i = 0; i + 1 < e.points.size(); ++i) {
            const QPoint a = e.points[i], b = e.points[i + 1];
            const bool alongX = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
            // Along the major axis from a, and the pixel across it nearest the
            // segment with two on either side: the engine's pixels lie within
            // two of it, those it adds at a join a step before the segment's
            // start.
            const int major = alongX ? b.x() - a.x() : b.y() - a.y(), minor = alongX ? b.y() - a.y() : b.x() - a.x();
            const int steps = std::abs(major), sign = major < 0 ? -1 : 1;
            const qsizetype stepAcross = alongX ? stride : 1;
            const bool inside = std::min(a.x(), b.x()) >= 5 && std::min(a.y(), b.y()) >= 5 &&
                                std::max(a.x(), b.x()) < w - 5 && std::max(a.y(), b.y()) < h - 5;
            for (int t = -2; t <= steps + 2; ++t) {
                const int along = sign * t, n = along * minor;
                // Rounded to the nearest, halves away from zero.
                const int across = steps ? (2 * n + ((n < 0) != (major < 0) ? -steps : steps)) / (2 * major) : 0;
                const int x = a.x() + (alongX ? along : across), y = a.y() + (alongX ? across : along);
                if (!inside && (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)) {
                    for (int k = -2; k <= 2; ++k) {
                        const int px = alongX ? x : x + k, py = alongX ? y + k : y;
                        if (px < 0 || py < 0 || px >= w || py >= h) continue;
                        QRgb& v = base[py * stride + px];
                        if (v & 0xffffffu) {
                            v = 0xff000000u;
                            found(px, py);
                        }
                    }
                    continue;
                }
                QRgb* at = base + y * stride + x - 2 * stepAcross;
                for (int k = -2; k <= 2; ++k, at += stepAcross)
                    if (*at & 0xffffffu) {
                        *at = 0xff000000u;
                        found(alongX ? x : x + k, alongX ? y + k : y);
                    }
            }
        }
    }
    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> free_;
    size_t used_ = 0;
    size_t bytes_ = 0;
    uint64_t finds_ = 0;
    QImage scratch_;
};

KeptShapes& ShapesDrawnBefore() {
    static KeptShapes kept;
    return kept;
}

}  // namespace

// A one-pixel polyline in copy that lies inside the surface, drawn before
// with the same points: set by the pixels the raster engine set then.
bool TDC::KeptPolyline(const std::vector<QPoint>& pts) {
    if (st_.rop2 != R2_COPYPEN || !CanDrawDirect()) return false;
    const TPen& pen = st_.pen;
    if (pen.GetStyle() != PS_SOLID || Round(pen.GetWidth() * ScaleX()) > 1) return false;
    const int width = surface_->Width(), height = surface_->Height();
    for (const QPoint& q : pts)
        if (q.x() < 0 || q.y() < 0 || q.x() >= width || q.y() >= height) return false;
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    const KeptShapes::Pixels* pixels =
        ShapesDrawnBefore().Find(KeptShapes::kPolyline, pts, QSize(width, height), stride);
    if (!pixels) return false;
    const QRgb colour = Resolve(pen.GetColor()) | 0xff000000u;
    QRgb* base = surface_->DirectLine(0);
    for (uint32_t o : pixels->pen) base[o] = colour;
    return true;
}

// A polygon in copy or masked by its pen and brush, with a one-pixel pen
// or none, that lies within a little of the surface and was drawn before
// with the same points: set by the pixels the raster engine set then, the
// inside in the brush before the outline in the pen's colour. Both
// operations set a pixel the same however often it is set. An area of a
// chart reaches just past the view's edges: without a pen, a polygon is cut
// to the image by the engine only when it reaches further than a margin,
// so up to it the pixels inside the surface come from its points alone, as
// on the scratch. A pen's lines are cut at the edge of the clip, which
// sets other pixels at the edge than the image's own.
bool TDC::KeptPolygon(const std::vector<QPoint>& pts) {
    const int rop = st_.rop2;
    if (pts.size() < 3 || (rop != R2_COPYPEN && rop != R2_MASKPEN) || !CanDrawDirect()) return false;
    const TPen& pen = st_.pen;
    const bool hasPen = pen.GetStyle() != PS_NULL;
    if (hasPen && (pen.GetStyle() != PS_SOLID || Round(pen.GetWidth() * ScaleX()) > 1)) return false;
    const int width = surface_->Width(), height = surface_->Height();
    const int reach = hasPen ? 0 : 32;  // a pen past the edge is cut apart
    for (const QPoint& q : pts)
        if (q.x() < -reach || q.y() < -reach || q.x() >= width + reach || q.y() >= height + reach) return false;
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    const KeptShapes::Kind kind = st_.polyFillMode == 2 ? KeptShapes::kPolygonWinding : KeptShapes::kPolygonAlternate;
    const KeptShapes::Pixels* pixels = ShapesDrawnBefore().Find(kind, pts, QSize(width, height), stride);
    if (!pixels) return false;
    QRgb* base = surface_->DirectLine(0);
    if (st_.brush.GetKind() != TBrush::Kind::Null) {
        QRgb rows[8][16];
        BrushRows(rows);
        unsigned unmasked[8];
        for (int i = 0; i < 8; ++i) unmasked[i] = Unmasked(rows[i]);
        const auto span = rop == R2_MASKPEN ? RopSpan<R2_MASKPEN> : RopSpan<R2_COPYPEN>;
        for (const KeptShapes::Span& r : pixels->fill)
            span(base + r.y * stride, r.x, r.x + r.length, rows[r.y & 7], unmasked[r.y & 7]);
    }
    if (hasPen) {
        const QRgb colour = Resolve(pen.GetColor());
        if (rop == R2_MASKPEN)
            for (uint32_t o : pixels->pen) base[o] = RopPixel<R2_MASKPEN>(colour, base[o]);
        else
            for (uint32_t o : pixels->pen) base[o] = colour | 0xff000000u;
    }
    return true;
}

// An unclipped short one-pixel line that lies inside the surface, set
// pixel by pixel where the raster engine would set its pixels.
bool TDC::DirectLine(const TPoint& a, const TPoint& b) {
    const int dx = b.x - a.x, dy = b.y - a.y;
    if (std::abs(dx) > kKeptLineReach || std::abs(dy) > kKeptLineReach || !CanDrawDirect()) return false;
    const TPen& pen = st_.pen;
    if (pen.GetStyle() != PS_SOLID || Round(pen.GetWidth() * ScaleX()) > 1) return false;
    const int width = surface_->Width(), height = surface_->Height();
    if (std::min(a.x, b.x) < 0 || std::min(a.y, b.y) < 0 || std::max(a.x, b.x) >= width || std::max(a.y, b.y) >= height)
        return false;
    const QRgb colour = Resolve(pen.GetColor());
    QRgb* base = surface_->DirectLine(0);
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb* t = base + a.y * stride + a.x;
    const std::vector<qsizetype>& pixels = LinePixels(dx, dy, stride);
    switch (st_.rop2) {
        case R2_MASKPEN:
            for (qsizetype o : pixels) t[o] = RopPixel<R2_MASKPEN>(colour, t[o]);
            break;
        case R2_NOTMASKPEN:
            for (qsizetype o : pixels) t[o] = RopPixel<R2_NOTMASKPEN>(colour, t[o]);
            break;
        default:
            for (qsizetype o : pixels) t[o] = colour | 0xff000000u;
            break;
    }
    return true;
}

// An unclipped rectangle as Rectangle draws it through the raster engine:
// the inside with the brush, the border bands with the pen's colour.
bool TDC::DirectRectangle(const QRect& d) {
    const TPen& pen = st_.pen;
    const int style = pen.GetStyle();
    if (!CanDrawDirect() || (style != PS_NULL && style != PS_SOLID && style != PS_INSIDEFRAME)) return false;
    const int rop = st_.rop2;
    const bool hasBrush = st_.brush.GetKind() != TBrush::Kind::Null;
    QRgb brushRows[8][16], penRow[1][16];
    if (hasBrush) BrushRows(brushRows);
    std::fill_n(penRow[0], 16, style == PS_NULL ? 0u : Resolve(pen.GetColor()));
    const QRect surface(0, 0, surface_->Width(), surface_->Height());
    QRgb* base = surface_->DirectLine(0);
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    const auto span = rop == R2_MASKPEN      ? RopSpan<R2_MASKPEN>
                      : rop == R2_NOTMASKPEN ? RopSpan<R2_NOTMASKPEN>
                                             : RopSpan<R2_COPYPEN>;
    unsigned brushUnmasked[8] = {}, penUnmasked = Unmasked(penRow[0]);
    if (hasBrush)
        for (int i = 0; i < 8; ++i) brushUnmasked[i] = Unmasked(brushRows[i]);
    auto fill = [&](const QRect& r, bool withPen) {
        const QRect in = r & surface;
        for (int y = in.top(); y <= in.bottom(); ++y)
            span(base + y * stride, in.left(), in.right() + 1, withPen ? penRow[0] : brushRows[y & 7],
                 withPen ? penUnmasked : brushUnmasked[y & 7]);
    };
    if (style == PS_NULL) {
        if (hasBrush) fill(d, false);
        return true;
    }
    const int pw = std::max(1, Round(pen.GetWidth() * ScaleX()));
    if (2 * pw >= d.width() || 2 * pw >= d.height()) {
        fill(d, true);
        return true;
    }
    if (hasBrush) fill(d.adjusted(pw, pw, -pw, -pw), false);
    fill(QRect(d.left(), d.top(), d.width(), pw), true);
    fill(QRect(d.left(), d.bottom() - pw + 1, d.width(), pw), true);
    fill(QRect(d.left(), d.top() + pw, pw, d.height() - 2 * pw), true);
    fill(QRect(d.right() - pw + 1, d.top() + pw, pw, d.height() - 2 * pw), true);
    return true;
}

// An unclipped fill in an opaque colour written in place: label boxes are
// a dozen small fills each, by the thousand.
bool TDC::DirectFill(const QRect& d, QRgb colour) {
    const QRect target = d & QRect(0, 0, surface_->Width(), surface_->Height());
    if (target.isEmpty()) return true;
    if (!surface_->DirectLine(0)) return false;
    const QRgb c = colour | 0xff000000u;
    QRgb* row = surface_->DirectLine(target.top()) + target.x();
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int y = 0; y < target.height(); ++y, row += stride) std::fill_n(row, target.width(), c);
    return true;
}

// Unclipped blits of 32-bit pixels written in place: the symbols are small
// blits by the thousand, and the painter's set-up for each costs more than
// the pixels. The results are those of the raster engine's operations.
bool TDC::MaskedBlt(int dstX, int dstY, int width, int height, const TDC& mask, const TPoint& maskOrg, const TDC& paint,
                    const TPoint& paintOrg) {
    const QRect d = DeviceRect(dstX, dstY, dstX + width, dstY + height);
    if (d.isEmpty()) return true;
    const TPoint m = mask.LPtoDP(maskOrg), p = paint.LPtoDP(paintOrg);
    const QRect mr(m.x, m.y, d.width(), d.height()), pr(p.x, p.y, d.width(), d.height());
    const QImage& mi = mask.surface_->Image();
    const QImage& pi = paint.surface_->Image();
    auto usable = [&](const TDC& src, const QImage& img, const QRect& r) {
        return src.surface_ != surface_ && !src.surface_->IsMonochrome() && img.format() == QImage::Format_RGB32 &&
               img.rect().contains(r);
    };
    const QRect target = d & QRect(0, 0, surface_->Width(), surface_->Height());
    if (st_.clip || !usable(mask, mi, mr) || !usable(paint, pi, pr) || target.isEmpty() || !surface_->DirectLine(0))
        return BitBlt(dstX, dstY, width, height, mask, maskOrg.x, maskOrg.y, SRCAND) &&
               BitBlt(dstX, dstY, width, height, paint, paintOrg.x, paintOrg.y, SRCPAINT);
    const int dx = target.x() - d.x(), dy = target.y() - d.y(), w = target.width();
    const qsizetype ms = mi.bytesPerLine() / qsizetype(sizeof(QRgb)), ps = pi.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype ts = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    const QRgb* mRow = reinterpret_cast<const QRgb*>(mi.constScanLine(mr.y() + dy)) + mr.x() + dx;
    const QRgb* pRow = reinterpret_cast<const QRgb*>(pi.constScanLine(pr.y() + dy)) + pr.x() + dx;
    QRgb* tRow = surface_->DirectLine(target.y()) + target.x();
    for (int row = 0; row < target.height(); ++row, mRow += ms, pRow += ps, tRow += ts)
        for (int x = 0; x < w; ++x) tRow[x] = (mRow[x] & tRow[x]) | pRow[x] | 0xff000000u;
    Touch(d);
    return true;
}

TKeptBlit::TKeptBlit(const TDC& mask, const TPoint& maskOrg, const TDC& paint, const TPoint& paintOrg, const TSize& size)
    : size_(size) {
    const QRect block(0, 0, std::max(size.cx, 0), std::max(size.cy, 0));
    QImage m(block.size(), QImage::Format_RGB32), p(block.size(), QImage::Format_RGB32);
    m.fill(qRgb(255, 255, 255));
    p.fill(qRgb(0, 0, 0));
    const TPoint mo = mask.LPtoDP(maskOrg), po = paint.LPtoDP(paintOrg);
    {
        QPainter pm(&m), pp(&p);
        pm.setCompositionMode(QPainter::CompositionMode_Source);
        pp.setCompositionMode(QPainter::CompositionMode_Source);
        pm.drawImage(QPoint(0, 0), mask.Image(), QRect(mo.x, mo.y, block.width(), block.height()));
        pp.drawImage(QPoint(0, 0), paint.Image(), QRect(po.x, po.y, block.width(), block.height()));
    }
    mask_ = std::make_shared<TMemoryDC>(TBitmap(m));
    paint_ = std::make_shared<TMemoryDC>(TBitmap(p));
    // What (m & t) | p does to a target pixel t: keeps it, sets p, or combines.
    for (int y = 0; y < block.height(); ++y) {
        const auto* mr = reinterpret_cast<const QRgb*>(m.constScanLine(y));
        const auto* pr = reinterpret_cast<const QRgb*>(p.constScanLine(y));
        for (int x = 0; x < block.width();) {
            auto kind = [&](int i) {
                const QRgb mi = mr[i] & 0xffffffu, pi = pr[i] & 0xffffffu;
                return mi == 0xffffffu && pi == 0 ? 0 : mi == 0 ? 1 : 2;  // keep, set, combine
            };
            const int k = kind(x);
            int end = x + 1;
            while (end < block.width() && kind(end) == k) ++end;
            if (k != 0) {
                runs_.push_back(Run{y, x, end - x, k == 2, pixels_.size()});
                for (int i = x; i < end; ++i) {
                    pixels_.push_back(pr[i] | 0xff000000u);
                    masks_.push_back(mr[i]);
                }
            }
            x = end;
        }
    }
}

bool TDC::DrawKept(int x, int y, const TKeptBlit& kept) {
    const int w = kept.size_.cx, h = kept.size_.cy;
    if (w <= 0 || h <= 0 || !kept.mask_) return true;
    const QRect d = DeviceRect(x, y, x + w, y + h);
    if (d.isEmpty()) return true;
    if (st_.clip || d.size() != QSize(w, h) || surface_->IsMonochrome() || surface_->Image().format() != QImage::Format_RGB32 ||
        !surface_->DirectLine(0))
        return MaskedBlt(x, y, w, h, *kept.mask_, TPoint(0, 0), *kept.paint_, TPoint(0, 0));
    const int width = surface_->Width(), height = surface_->Height();
    QRgb* base = surface_->DirectLine(0);
    const qsizetype stride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    for (const TKeptBlit::Run& r : kept.runs_) {
        const int ty = d.y() + r.y;
        if (ty < 0 || ty >= height) continue;
        int tx = d.x() + r.x, n = r.length;
        size_t at = r.at;
        if (tx < 0) {
            at += size_t(-tx);
            n += tx;
            tx = 0;
        }
        n = std::min(n, width - tx);
        if (n <= 0) continue;
        QRgb* t = base + ty * stride + tx;
        const QRgb* px = kept.pixels_.data() + at;
        if (!r.combine) {
            std::memcpy(t, px, size_t(n) * sizeof(QRgb));
        } else {
            const QRgb* m = kept.masks_.data() + at;
            for (int i = 0; i < n; ++i) t[i] = (m[i] & t[i]) | px[i];
        }
    }
    Touch(d);
    return true;
}

namespace {

// Whole rows of a window-sized copy go four pixels at a time: a full redraw
// and the dynamic layer of every tick copy and compare the whole screen.
constexpr QRgb kOpaquePixel = 0xff000000u;

// The first x below w where t differs from the opaque s, or w.
int FirstOpaqueDifference(const QRgb* t, const QRgb* s, int w) {
    int x = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(int(kOpaquePixel));
    for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) != 0xffff) break;
    }
#endif
    while (x < w && t[x] == (s[x] | kOpaquePixel)) ++x;
    return x;
}

// The last x in [from, w) where t differs from the opaque s; one must.
int LastOpaqueDifference(const QRgb* t, const QRgb* s, int from, int w) {
    int end = w;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(int(kOpaquePixel));
    for (; end - 4 >= from; end -= 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + end - 4));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + end - 4)), opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) != 0xffff) break;
    }
#endif
    while (end > from && t[end - 1] == (s[end - 1] | kOpaquePixel)) --end;
    return end - 1;
}

void CopyOpaque(QRgb* t, const QRgb* s, int n) {
    int x = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(int(kOpaquePixel));
    for (; x + 4 <= n; x += 4) {
        const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), v);
    }
#endif
    for (; x < n; ++x) t[x] = s[x] | kOpaquePixel;
}

}  // namespace

bool TDC::DirectBlit(uint32_t rop, const QRect& d, const QImage& from, const QRect& sr, QRect* changed) {
    if (from.format() != QImage::Format_RGB32 || !from.rect().contains(sr) || sr.size() != d.size()) return false;
    const QRect target = d & QRect(0, 0, surface_->Width(), surface_->Height());
    if (target.isEmpty()) return true;
    if (!surface_->DirectLine(0)) return false;
    const int sx = sr.x() + target.x() - d.x(), sy = sr.y() + target.y() - d.y();
    const int w = target.width();
    // Rows found once: a blit is often a few pixels wide (symbols, labels).
    const QRgb* sourceRow = reinterpret_cast<const QRgb*>(from.constScanLine(sy)) + sx;
    const qsizetype sourceStride = from.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb* targetRow = surface_->DirectLine(target.y()) + target.x();
    const qsizetype targetStride = surface_->Image().bytesPerLine() / qsizetype(sizeof(QRgb));
    if (rop == SRCCOPY && changed) {
        // A window is told only what changed: the dynamic layer copies the
        // whole chart onto it, where the own ship alone may have moved.
        int top = -1, bottom = -1, left = w, right = -1;
        for (int row = 0; row < target.height(); ++row) {
            const QRgb* s = sourceRow + row * sourceStride;
            QRgb* t = targetRow + row * targetStride;
            const int first = FirstOpaqueDifference(t, s, w);
            if (first == w) continue;
            const int last = LastOpaqueDifference(t, s, first, w);
            CopyOpaque(t + first, s + first, last - first + 1);
            if (top < 0) top = row;
            bottom = row;
            left = std::min(left, first), right = std::max(right, last);
        }
        *changed = top < 0 ? QRect() : QRect(target.x() + left, target.y() + top, right - left + 1, bottom - top + 1);
        return true;
    }
    for (int row = 0; row < target.height(); ++row) {
        const QRgb* s = sourceRow + row * sourceStride;
        QRgb* t = targetRow + row * targetStride;
        switch (rop) {
            case SRCCOPY: CopyOpaque(t, s, w); break;
            case SRCPAINT: for (int x = 0; x < w; ++x) t[x] = (s[x] | t[x]) | kOpaquePixel; break;
            case SRCAND: for (int x = 0; x < w; ++x) t[x] = (s[x] & t[x]) | kOpaquePixel; break;
            case SRCINVERT: for (int x = 0; x < w; ++x) t[x] = (s[x] ^ t[x]) | kOpaquePixel; break;
            case SRCERASE: for (int x = 0; x < w; ++x) t[x] = (s[x] & ~t[x]) | kOpaquePixel; break;
            case NOTSRCCOPY: for (int x = 0; x < w; ++x) t[x] = ~s[x] | kOpaquePixel; break;
            case NOTSRCERASE: for (int x = 0; x < w; ++x) t[x] = ~(s[x] | t[x]) | kOpaquePixel; break;
            case MERGEPAINT: for (int x = 0; x < w; ++x) t[x] = (~s[x] | t[x]) | kOpaquePixel; break;
            default: return false;
        }
    }
    return true;
}

bool TDC::TransparentBlt(const TRect& dst, const TDC& src, const TPoint& srcOrg, TColor transparent) {
    QRect d = DeviceRect(dst.left, dst.top, dst.right, dst.bottom);
    if (d.isEmpty()) return true;
    TPoint s = src.LPtoDP(srcOrg);
    QImage part = src.surface_->Image().copy(QRect(s.x, s.y, d.width(), d.height())).convertToFormat(QImage::Format_ARGB32);
    QRgb key = src.Resolve(transparent) | 0xff000000u;
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if (line[x] == key) line[x] = 0;
    }
    QPainter& p = Begin();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(d.topLeft(), part);
    Touch(d);
    return true;
}

int TDC::GetDeviceCaps(int index) const {
    switch (index) {
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case HORZRES: return surface_->Width();
        case VERTRES: return surface_->Height();
        case SIZEPALETTE: return 0;  // not a palette device: palette-index colours resolve when drawn
        case NUMRESERVED: return 20;
        case RASTERCAPS: return 0;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case HORZSIZE: return surface_->Width() * 254 / 960;
        case VERTSIZE: return surface_->Height() * 254 / 960;
        default: return 0;
    }
}

// ---- the concrete contexts --------------------------------------------------

TMemoryDC::TMemoryDC() : TDC(nullptr), stock_(1, 1, true) {
    surface_ = stock_.Surface();
    st_.bitmap = stock_;
    initial_ = st_;
}

TMemoryDC::TMemoryDC(const TDC& compatible) : TMemoryDC() {
    st_.palette = compatible.GetPalette();
    initial_ = st_;
}

TMemoryDC::TMemoryDC(const TBitmap& bitmap) : TMemoryDC() { SelectObject(bitmap); }

TBitmap TMemoryDC::SelectObject(const TBitmap& bitmap) {
    if (bitmap.IsNull()) return TBitmap();
    TBitmap old = st_.bitmap;
    st_.bitmap = bitmap;
    surface_ = bitmap.Surface();
    return old;
}

void TMemoryDC::RestoreBitmap() { SelectObject(stock_); }

TScreenDC::TScreenDC() : TDC(std::make_shared<TSurface>(1, 1)) {}

TWindowDC::TWindowDC(TSurfaceHost& window) : TDC(window.GetSurface()) {}

TPaintDC::TPaintDC(TSurfaceHost& window) : TDC(window.GetSurface()), host_(window) {
    TPaintInfo info = host_.BeginPaintInfo();
    Ps.fErase = info.fErase;
    Ps.rcPaint = info.rcPaint;
}

TPaintDC::~TPaintDC() { host_.EndPaintInfo(); }
