/*
 * Implements the shared state behind the drawing handles and the surface that painting ends up on.
 * A surface keeps one painter open between primitives and ends it before its image is replaced or
 * handed out for writing. Pens, brushes, fonts, bitmaps and palettes hold a shared pointer to
 * their data, so copying is cheap and equality means the same object, not equal values. Fonts are
 * resolved on first use and then cache metrics, widths and shaped text in that shared data.
 * Animating a palette leads back to the surfaces: those showing it are asked to repaint through
 * the registry below.
 */
#include "platform/gdi/Objects.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Surfaces that belong to windows; the user-interface thread only. Never
// destroyed: surfaces held by globals go after the other statics at exit.
std::set<TSurface*>& WindowSurfaces() {
    static auto* s = new std::set<TSurface*>;
    return *s;
}

// Sizes below 1 are raised to 1, because a QImage without pixels is null and a painter cannot open
// on it. Monochrome starts white, colour starts black.
QImage BlankImage(int w, int h, bool mono) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(mono ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return img;
}

}  // namespace

// ---- TSurface ---------------------------------------------------------------

TSurface::TSurface(int width, int height, bool monochrome) : image_(BlankImage(width, height, monochrome)), mono_(monochrome) {
    // Bitmap surfaces are registered too, not just those of windows; InvalidateShowing picks out
    // the ones with an onInvalidate callback.
    WindowSurfaces().insert(this);
}

TSurface::TSurface(QImage image) : image_(image.convertToFormat(QImage::Format_RGB32)) {
    // A null source becomes one black pixel, so a surface has an image to paint on in this case
    // too. mono_ stays false here, even for a 1-bit source.
    if (image_.isNull()) image_ = BlankImage(1, 1, false);
    WindowSurfaces().insert(this);
}

TSurface::~TSurface() {
    WindowSurfaces().erase(this);
    EndPainting();
}

// With an unchanged size the pixels stay as they are and `fill` is not used. Growing from 100 to
// 150 wide keeps columns 0 to 99 and fills 100 to 149; shrinking cuts off the right and bottom.
void TSurface::Resize(int width, int height, QColor fill) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == image_.width() && height == image_.height()) return;
    // The open painter draws on image_, so it has to end before that image is replaced.
    EndPainting();
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(fill);
    {
        // The inner scope ends this painter before `next` is moved from.
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
}

QImage& TSurface::MutableImage() {
    EndPainting();
    return image_;
}

// Opens a painter on the first call and hands out the same one until EndPainting. A new owner
// takes over the painter as it stands, and applied_ is kept because it describes the painter, not
// the context. The reference dies with EndPainting, which Resize and MutableImage also call.
QPainter& TSurface::Painter(const void* owner) {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&image_);
        applied_ = PainterState{};
    }
    owner_ = owner;
    return *painter_;
}

void TSurface::EndPainting() {
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
    // A later painter starts with Qt's defaults, so remembered clipping, hints or pen would make a
    // context skip settings it needs.
    applied_ = PainterState{};
    owner_ = nullptr;
}

void TSurface::Changed(const QRect& deviceRect) {
    if (onChanged) onChanged(deviceRect);
}

// Palettes are matched by address alone; the pointer is not dereferenced.
void TSurface::InvalidateShowing(const void* palette) {
    // Copy first: an invalidation may create or destroy surfaces.
    std::vector<TSurface*> hit;
    for (TSurface* s : WindowSurfaces())
        if (s->onInvalidate && s->shownPalette == palette) hit.push_back(s);
    // Looks each surface up again before the call, since an earlier callback in this loop may have
    // destroyed it.
    for (TSurface* s : hit)
        if (WindowSurfaces().count(s)) s->onInvalidate();
}

// ---- TPen, TBrush -----------------------------------------------------------

TPen::TPen(TColor color, int width, int style)
    : data_(std::make_shared<const Data>(Data{color, std::max(width, 0), style})) {}

// One shared object, so null pens obtained here compare equal. A pen built separately with PS_NULL
// does not equal them.
TPen TPen::Null() {
    static const TPen null(TColor::Black, 0, PS_NULL);
    return null;
}

TBrush::TBrush(TColor color) : data_(std::make_shared<const Data>(Data{Kind::Solid, color, {}})) {}

// Packs 8 x 8 pixels into one byte per row, leftmost pixel in the top bit: white only at x = 0
// gives 0x80. A bitmap 4 wide repeats columns 0 to 3 in 4 to 7. A null bitmap leaves the rows
// zero, so PatternBit returns 0 everywhere.
TBrush::TBrush(const TBitmap& pattern) {
    Data d{Kind::Pattern, TColor::Black, {}};
    if (pattern.IsNull()) {
        data_ = std::make_shared<const Data>(d);
        return;
    }
    const QImage& img = pattern.Image();
    for (int y = 0; y < 8; ++y) {
        uint8_t row = 0;
        for (int x = 0; x < 8; ++x) {
            // A monochrome bitmap is stored white for 1 bits; the bitmap wraps.
            QRgb px = img.pixel(x % img.width(), y % img.height());
            if (qGray(px) >= 128) row |= uint8_t(0x80 >> x);
        }
        d.rows[y] = row;
    }
    data_ = std::make_shared<const Data>(d);
}

// No public constructor makes this kind, so the data of an ordinary brush is swapped once for a
// Null one, which later calls share.
TBrush TBrush::Null() {
    static const TBrush null = [] {
        TBrush b(TColor::Black);
        b.data_ = std::make_shared<const Data>(Data{Kind::Null, TColor::Black, {}});
        return b;
    }();
    return null;
}

// Masking with 7 tiles the pattern over the plane, negative coordinates included: x = -1 reads
// column 7.
int TBrush::PatternBit(int x, int y) const { return (data_->rows[y & 7] >> (7 - (x & 7))) & 1; }

// ---- Fonts ------------------------------------------------------------------

TFontFace MapFontFace(const std::string& face) {
    std::string f = face;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Both are narrow heavy faces: a condensed bold one stands in.
    if (f == "impact") return {QStringLiteral("DejaVu Sans Condensed"), true, 0.74};
    if (f == "system") return {QStringLiteral("DejaVu Sans Condensed"), true, 0.85};
    if (f.empty() || f == "ms sans serif" || f == "arial" || f == "ms shell dlg" || f == "helv")
        return {QStringLiteral("Liberation Sans"), false};
    if (f == "courier" || f == "courier new") return {QStringLiteral("Liberation Mono"), false};
    if (f == "times new roman") return {QStringLiteral("Liberation Serif"), false};
    return {QString::fromLatin1(face.c_str()), false};
}

TFont::TFont(const char* face, int height, int /*width*/, int escapement, int /*orientation*/, int weight,
             uint8_t /*pitchAndFamily*/, bool italic, bool underline, bool strikeout) {
    // Default fonts share one data object, so they compare equal and fill the same caches. The
    // unnamed parameters take no part in this test or in the font.
    if (!face && height == 0 && escapement == 0 && weight == FW_NORMAL && !italic && !underline && !strikeout) {
        static const std::shared_ptr<const Data> def =
            std::make_shared<const Data>(Data{"", 0, 0, FW_NORMAL, false, false, false, false, QFont(), 0.0, nullptr, nullptr, nullptr, nullptr});
        data_ = def;
        return;
    }
    data_ = std::make_shared<const Data>(Data{face ? face : "", height, escapement, weight, italic, underline, strikeout, false, QFont(), 0.0, nullptr, nullptr, nullptr, nullptr});
}

// Resolves face, weight and size once per shared data, so copies profit from it. Callers reach the
// Qt font through Metrics, ShapedText or QtFont, which run this first.
void TFont::Build() const {
    const Data& d = *data_;
    if (d.built) return;
    TFontFace mapped = MapFontFace(d.face);
    QFont f(mapped.family);
    f.setStyleHint(QFont::SansSerif);
    // Weight 0 or less means normal; others are held to 100..900. A face with forceBold is then
    // raised to at least 700.
    int w = d.weight <= 0 ? int(FW_NORMAL) : std::clamp(d.weight, 100, 900);
    if (mapped.forceBold) w = std::max(w, int(FW_BOLD));
    f.setWeight(QFont::Weight(w));
    f.setItalic(d.italic);
    f.setUnderline(d.underline);
    f.setStrikeOut(d.strikeout);
    double px;
    if (d.height < 0) {
        px = -d.height;  // character height
    } else {
        int cell = d.height == 0 ? 16 : d.height;
        // A positive height is the cell (ascent + descent); scale the pixel size to it.
        f.setPixelSize(100);
        QFontMetricsF fm(f);
        double ratio = fm.height() > 0 ? 100.0 / fm.height() : 1.0;
        px = cell * ratio;
    }
    px *= mapped.sizeScale;
    f.setPixelSize(std::max(1, int(px + 0.5)));
    d.font = f;
    // Kept unrounded so that QtFont rounds once: 13.79 at scale 3 gives 41, where the rounded 14
    // would give 42.
    d.pixelSize = px;
    d.built = true;
}

const QFontMetrics& TFont::Metrics() const {
    Build();
    if (!data_->metrics) data_->metrics = std::make_shared<QFontMetrics>(data_->font);
    return *data_->metrics;
}

const TFont::LineMetrics& TFont::Lines() const {
    if (!data_->lines) {
        const QFontMetrics& fm = Metrics();
        data_->lines = std::make_shared<const LineMetrics>(LineMetrics{fm.ascent(), fm.descent(), fm.height()});
    }
    return *data_->lines;
}

int TFont::Width(const QString& text) const {
    if (!data_->widths) data_->widths = std::make_shared<QHash<QString, int>>();
    QHash<QString, int>& cache = *data_->widths;
    if (auto it = cache.constFind(text); it != cache.constEnd()) return *it;
    // Dropping the whole cache bounds memory without tracking use; texts still needed are simply
    // measured again.
    if (cache.size() > 4096) cache.clear();
    const int w = Metrics().horizontalAdvance(text);
    cache.insert(text, w);
    return w;
}

// Use the returned reference before shaping another text with this font or a copy: a later call
// may clear or grow the cache it points into.
const TFont::Shaped& TFont::ShapedText(const QString& text) const {
    Build();
    if (!data_->shaped) data_->shaped = std::make_shared<QHash<QString, Shaped>>();
    QHash<QString, Shaped>& cache = *data_->shaped;
    if (auto it = cache.constFind(text); it != cache.constEnd()) return *it;
    if (cache.size() > 4096) cache.clear();
    QTextLayout layout(text, data_->font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Shaped shaped;
    shaped.runs = layout.glyphRuns();
    shaped.ascent = line.isValid() ? line.ascent() : 0;
    return *cache.insert(text, std::move(shaped));
}

QFont TFont::QtFont(double scale) const {
    Build();
    if (scale == 1.0) return data_->font;
    QFont f = data_->font;
    f.setPixelSize(std::max(1, int(data_->pixelSize * scale + 0.5)));
    return f;
}

// ---- Bitmaps ----------------------------------------------------------------

TBitmap::TBitmap(int width, int height, bool monochrome)
    : surface_(std::make_shared<TSurface>(width, height, monochrome)) {}

// Null `bits` leaves the blank surface: white for 1 bit per pixel, black otherwise.
TBitmap::TBitmap(int width, int height, int /*planes*/, int bitsPerPixel, const void* bits)
    : surface_(std::make_shared<TSurface>(width, height, bitsPerPixel == 1)) {
    if (!bits) return;
    QImage& img = surface_->MutableImage();
    const auto* b = static_cast<const uint8_t*>(bits);
    if (bitsPerPixel == 1) {
        // Rows are padded to whole 16-bit words: width 16 takes 2 bytes, width 17 takes 4. Pixel x
        // = 9 is then bit 6 of the row's byte 1.
        int stride = ((width + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool on = (b[y * stride + x / 8] >> (7 - x % 8)) & 1;
                img.setPixel(x, y, on ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            }
    } else if (bitsPerPixel == 32) {
        // Source rows are packed at width * 4 bytes; copying row by row leaves the destination
        // stride to QImage.
        for (int y = 0; y < height; ++y) std::memcpy(img.scanLine(y), b + size_t(y) * width * 4, size_t(width) * 4);
    }
}

TBitmap::TBitmap(const QImage& image) : surface_(std::make_shared<TSurface>(image)) {}

TBitmap TBitmap::LoadResource(int id) {
    QImage img(QStringLiteral(":/bitmaps/%1.png").arg(id));
    // Returns a handle without a surface, so IsNull is true. Going through the image constructor
    // would give a 1 x 1 black bitmap instead.
    if (img.isNull()) return TBitmap(std::shared_ptr<TSurface>());
    return TBitmap(img);
}

// ---- Palettes ---------------------------------------------------------------

TPalette::TPalette(const PALETTEENTRY* entries, int count) : data_(std::make_shared<Data>()) {
    count = std::clamp(count, 0, 256);
    data_->entries.assign(entries, entries + count);
    data_->rgb.resize(size_t(count));
    // `rgb` mirrors `entries` index for index so that Rgb needs no conversion; whoever changes one
    // must change both.
    for (int i = 0; i < count; ++i) data_->rgb[size_t(i)] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
}

// Copies share these entries, so writing through a copy changes the default for all its holders.
const TPalette& TPalette::Default() {
    static const TPalette def = [] {
        static const uint8_t c[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        PALETTEENTRY e[20];
        for (int i = 0; i < 20; ++i) e[i] = {c[i][0], c[i][1], c[i][2], 0};
        return TPalette(e, 20);
    }();
    return def;
}

int TPalette::GetPaletteEntries(int start, int count, PALETTEENTRY* out) const {
    int n = 0;
    for (int i = start; i < start + count && i < GetNumEntries(); ++i, ++n) out[n] = data_->entries[size_t(i)];
    return n;
}

// Stops at the end of the palette and returns the number written: start 18, count 5 on 20 entries
// writes 2. A negative start writes none. The change shows in every copy of the handle.
int TPalette::SetPaletteEntries(int start, int count, const PALETTEENTRY* entries) {
    int n = 0;
    for (int i = start; i < start + count && i >= 0 && i < GetNumEntries(); ++i, ++n) {
        data_->entries[size_t(i)] = entries[n];
        data_->rgb[size_t(i)] = qRgb(entries[n].peRed, entries[n].peGreen, entries[n].peBlue);
    }
    return n;
}

void TPalette::AnimatePalette(int start, int count, const PALETTEENTRY* entries) {
    SetPaletteEntries(start, count, entries);
    // Comes after the entries are stored, so that a repaint triggered here draws with the new
    // colours.
    TSurface::InvalidateShowing(Identity());
}
