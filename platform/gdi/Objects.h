#pragma once
// Drawing objects: the surface a device context draws on, pens, brushes,
// fonts, bitmaps and logical palettes. Objects are handles: copies share one
// object, which lives while a copy or a device context holding it lives.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Types.h"

class QPainter;
class QRegion;

// A 32-bit image that device contexts draw on. A window's retained surface
// tells its window through `onChanged` (show it) and `onInvalidate` (repaint
// it through the program). Only one painter is open on a surface at a time;
// a device context takes it over on its next primitive.
class TSurface {
public:
    TSurface(int width, int height, bool monochrome = false);
    explicit TSurface(QImage image);
    ~TSurface();
    TSurface(const TSurface&) = delete;
    TSurface& operator=(const TSurface&) = delete;

    const QImage& Image() const { return image_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool IsMonochrome() const { return mono_; }

    // Keeps what fits and fills the rest.
    void Resize(int width, int height, QColor fill);
    // Writable access; ends any open painter first.
    QImage& MutableImage();

    QPainter& Painter(const void* owner);
    void EndPainting();
    void Changed(const QRect& deviceRect);

    // What the open painter holds of the contexts' state, so that a
    // primitive sets clipping and render hints only when they change (each
    // set costs the raster engine a state update). Reset with the painter.
    struct PainterState {
        enum class Clip { Unknown, Off, On, Device } clip = Clip::Unknown;
        std::shared_ptr<const QRegion> region;  // held: identity of the region set
        bool hintsSet = false;
        // The pen set, as resolved: setting an equal pen again costs a QPen.
        bool penSet = false;
        int penStyle = 0, penWidth = 0;
        QRgb penColour = 0;
    };
    PainterState& AppliedState() { return applied_; }
    // The pixels to write in place of the painter, beside it (the raster
    // engine draws at once, into the same memory); null while the image
    // shares its pixels with a copy.
    QRgb* DirectLine(int y) {
        if (!image_.isDetached()) return nullptr;
        return reinterpret_cast<QRgb*>(const_cast<uchar*>(image_.constScanLine(y)));
    }

    std::function<void(const QRect&)> onChanged;
    std::function<void()> onInvalidate;

    // The palette last selected on this surface (identity only).
    const void* shownPalette = nullptr;
    // Windows that may show a palette: every surface with onInvalidate set.
    static void InvalidateShowing(const void* palette);

private:
    QImage image_;
    bool mono_ = false;
    std::unique_ptr<QPainter> painter_;
    const void* owner_ = nullptr;
    PainterState applied_;
};

class TPen {
public:
    TPen() : TPen(TColor::Black, 0, PS_SOLID) {}
    TPen(TColor color, int width = 1, int style = PS_SOLID);
    static TPen Null();

    TColor GetColor() const { return data_->color; }
    int GetWidth() const { return data_->width; }
    int GetStyle() const { return data_->style; }
    bool operator==(const TPen& o) const { return data_ == o.data_; }

private:
    struct Data {
        TColor color;
        int width;
        int style;
    };
    std::shared_ptr<const Data> data_;
};

class TBitmap;

class TBrush {
public:
    enum class Kind { Solid, Null, Pattern };
    TBrush() : TBrush(TColor::White) {}
    explicit TBrush(TColor color);
    // Pattern brush from a monochrome bitmap (first 8 x 8 pixels): 0 bits take
    // the text colour and 1 bits the background colour of the drawing context.
    explicit TBrush(const TBitmap& pattern);
    static TBrush Null();

    Kind GetKind() const { return data_->kind; }
    TColor GetColor() const { return data_->color; }
    // Bit (x, y) of the pattern, 0 or 1.
    int PatternBit(int x, int y) const;
    bool operator==(const TBrush& o) const { return data_ == o.data_; }

private:
    struct Data {
        Kind kind;
        TColor color;
        uint8_t rows[8];
    };
    std::shared_ptr<const Data> data_;
};

// Font faces the program names, mapped once to installed families.
struct TFontFace {
    QString family;
    bool forceBold = false;
    // The stand-in's size for the face's: a wider stand-in is made smaller
    // so that texts keep the width the face gave them.
    double sizeScale = 1.0;
};
TFontFace MapFontFace(const std::string& face);

class TFont {
public:
    // Height in logical units: negative = character height, positive = cell
    // height, 0 = default. Weight 100..900 (FW_*).
    TFont(const char* face = nullptr, int height = 0, int width = 0, int escapement = 0, int orientation = 0,
          int weight = FW_NORMAL, uint8_t pitchAndFamily = 0, bool italic = false, bool underline = false,
          bool strikeout = false);

    int GetHeight() const { return data_->height; }
    int GetEscapement() const { return data_->escapement; }
    // The Qt font at a device scale (pixels per logical unit vertically).
    QFont QtFont(double scale = 1.0) const;
    // Its metrics at scale 1, made once.
    const QFontMetrics& Metrics() const;
    // The same metrics' ascent, descent and height, kept as numbers: each
    // call of QFontMetrics looks its font engine up again.
    int Ascent() const { return Lines().ascent; }
    int Descent() const { return Lines().descent; }
    int Height() const { return Lines().height; }
    // Metrics().horizontalAdvance(text), kept per text: each measurement
    // shapes the text, and the chart measures the same few texts on every
    // redraw.
    int Width(const QString& text) const;
    // The text shaped at scale 1, kept per text: labels repeat by the
    // thousand, and shaping costs more than drawing the glyphs. Positions
    // are from the layout's top left; `ascent` is its baseline below that.
    struct Shaped {
        QList<QGlyphRun> runs;
        double ascent = 0;
    };
    const Shaped& ShapedText(const QString& text) const;
    bool operator==(const TFont& o) const { return data_ == o.data_; }

private:
    struct LineMetrics {
        int ascent = 0, descent = 0, height = 0;
    };
    struct Data {
        std::string face;
        int height;
        int escapement;
        int weight;
        bool italic, underline, strikeout;
        // Built on first use: a font needs the GUI application.
        mutable bool built = false;
        mutable QFont font;  // at scale 1
        mutable double pixelSize = 0;
        mutable std::shared_ptr<QFontMetrics> metrics;
        mutable std::shared_ptr<QHash<QString, Shaped>> shaped;
        mutable std::shared_ptr<const LineMetrics> lines;
        mutable std::shared_ptr<QHash<QString, int>> widths;
    };
    void Build() const;
    const LineMetrics& Lines() const;
    std::shared_ptr<const Data> data_;
};

class TBitmap {
public:
    TBitmap() = default;  // null
    // Compatible colour bitmap (32 bits), black, or a monochrome one, white.
    TBitmap(int width, int height, bool monochrome = false);
    // CreateBitmap: rows padded to 16 bits; 1 bit per pixel (MSB = left) or 32.
    TBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits);
    explicit TBitmap(const QImage& image);
    // A bitmap of the resource system by id (":/bitmaps/<id>.png"); null when missing.
    static TBitmap LoadResource(int id);

    int Width() const { return surface_ ? surface_->Width() : 0; }
    int Height() const { return surface_ ? surface_->Height() : 0; }
    bool IsNull() const { return !surface_; }
    const std::shared_ptr<TSurface>& Surface() const { return surface_; }
    const QImage& Image() const { return surface_->Image(); }
    bool operator==(const TBitmap& o) const { return surface_ == o.surface_; }

private:
    explicit TBitmap(std::shared_ptr<TSurface> s) : surface_(std::move(s)) {}
    std::shared_ptr<TSurface> surface_;
};

// A logical palette of up to 256 entries. Palette-index colours are looked
// up in it when a primitive is drawn, never per pixel.
class TPalette {
public:
    TPalette(const PALETTEENTRY* entries, int count);
    // The default palette of a device context: the 20 static colours.
    static const TPalette& Default();

    int GetNumEntries() const { return int(data_->entries.size()); }
    int GetPaletteEntries(int start, int count, PALETTEENTRY* out) const;
    int SetPaletteEntries(int start, int count, const PALETTEENTRY* entries);
    // Changes the entries and invalidates every window showing the palette.
    void AnimatePalette(int start, int count, const PALETTEENTRY* entries);
    // An out-of-range index takes entry 0.
    QRgb Rgb(unsigned index) const {
        const auto& e = data_->rgb;
        return index < e.size() ? e[index] : (e.empty() ? qRgb(0, 0, 0) : e[0]);
    }
    const void* Identity() const { return data_.get(); }
    bool operator==(const TPalette& o) const { return data_ == o.data_; }

private:
    struct Data {
        std::vector<PALETTEENTRY> entries;
        std::vector<QRgb> rgb;
    };
    std::shared_ptr<Data> data_;
};
