#pragma once
// Device contexts over QPainter on 32-bit images. Coordinates are logical
// and are mapped to the device by the context's mapping mode; text is always
// drawn upright in device space, aligned as SetTextAlign says.
#include <QRect>
#include <QRegion>
#include <QString>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gdi/Objects.h"

class QPainter;
class TKeptBlit;

// What a window gives its device contexts: its retained surface and, while a
// paint request is served, what needs painting.
struct TPaintInfo {
    bool fErase = false;
    TRect rcPaint;
};
class TSurfaceHost {
public:
    virtual ~TSurfaceHost() = default;
    virtual std::shared_ptr<TSurface> GetSurface() = 0;
    virtual TPaintInfo BeginPaintInfo() = 0;
    virtual void EndPaintInfo() = 0;
};

class TDC {
public:
    virtual ~TDC();
    TDC(const TDC&) = delete;
    TDC& operator=(const TDC&) = delete;

    // Objects: each Select returns the previously selected object.
    TPen SelectObject(const TPen& pen);
    TBrush SelectObject(const TBrush& brush);
    TFont SelectObject(const TFont& font);
    TPalette SelectObject(const TPalette& palette, bool forceBackground = false);
    TPalette SelectPalette(const TPalette& palette, bool forceBackground = false) { return SelectObject(palette, forceBackground); }
    // Memory contexts draw on the selected bitmap; other contexts ignore it.
    virtual TBitmap SelectObject(const TBitmap& bitmap);
    void RestorePen();
    void RestoreBrush();
    void RestoreFont();
    void RestorePalette();
    virtual void RestoreBitmap() {}
    void RestoreObjects();
    int RealizePalette();
    const TPen& GetPen() const { return st_.pen; }
    const TBrush& GetBrush() const { return st_.brush; }
    const TFont& GetFont() const { return st_.font; }
    const TPalette& GetPalette() const { return st_.palette; }

    int SaveDC();
    bool RestoreDC(int savedIndex = -1);

    // Attributes.
    TColor SetTextColor(TColor c) { return Swap(st_.textColor, c); }
    TColor GetTextColor() const { return st_.textColor; }
    TColor SetBkColor(TColor c) { return Swap(st_.bkColor, c); }
    TColor GetBkColor() const { return st_.bkColor; }
    int SetBkMode(int mode) { return Swap(st_.bkMode, mode); }
    int GetBkMode() const { return st_.bkMode; }
    int SetROP2(int rop) { return Swap(st_.rop2, rop); }
    int GetROP2() const { return st_.rop2; }
    unsigned SetTextAlign(unsigned align) { return Swap(st_.textAlign, align); }
    unsigned GetTextAlign() const { return st_.textAlign; }
    int SetPolyFillMode(int mode) { return Swap(st_.polyFillMode, mode); }

    // Clipping to polygons (logical coordinates, alternate fill, as one
    // region taken in device coordinates now); no polygons remove the clip.
    // Saved and restored with the context.
    bool SelectClipPolyPolygon(const TPoint* points, const int* counts, int polygons);
    bool SelectClipRect(const TRect& rect);
    void ClearClip() { st_.clip.reset(); }
    bool HasClip() const { return st_.clip != nullptr; }
    // The clip as a value, to be put back as it was.
    using ClipRegion = std::shared_ptr<const QRegion>;
    ClipRegion GetClip() const { return st_.clip; }
    void SetClip(ClipRegion clip) { st_.clip = std::move(clip); }

    // Mapping. Extents count only in MM_ANISOTROPIC and MM_ISOTROPIC.
    int SetMapMode(int mode);
    int GetMapMode() const { return st_.mapMode; }
    bool SetWindowOrg(const TPoint& p, TPoint* old = nullptr) { return Set(st_.winOrg, p, old); }
    bool SetViewportOrg(const TPoint& p, TPoint* old = nullptr) { return Set(st_.vpOrg, p, old); }
    bool SetWindowExt(const TSize& s, TSize* old = nullptr);
    bool SetViewportExt(const TSize& s, TSize* old = nullptr);
    TPoint GetWindowOrg() const { return st_.winOrg; }
    TPoint GetViewportOrg() const { return st_.vpOrg; }
    TSize GetWindowExt() const { return st_.winExt; }
    TSize GetViewportExt() const { return st_.vpExt; }
    void LPtoDP(TPoint* points, int count = 1) const;
    void DPtoLP(TPoint* points, int count = 1) const;
    TPoint LPtoDP(const TPoint& p) const;

    // Primitives.
    bool MoveTo(int x, int y, TPoint* old = nullptr);
    bool MoveTo(const TPoint& p) { return MoveTo(p.x, p.y); }
    TPoint GetCurrentPosition() const { return st_.pos; }
    // Ends one pixel short of the end point, as GDI does.
    bool LineTo(int x, int y);
    bool LineTo(const TPoint& p) { return LineTo(p.x, p.y); }
    bool Polyline(const TPoint* points, int count);
    bool PolylineTo(const TPoint* points, int count);
    bool Polygon(const TPoint* points, int count);
    // Right and bottom edges exclusive.
    bool Rectangle(int l, int t, int r, int b);
    bool Rectangle(const TRect& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    bool Ellipse(int l, int t, int r, int b);
    bool Ellipse(const TRect& r) { return Ellipse(r.left, r.top, r.right, r.bottom); }
    bool RoundRect(int l, int t, int r, int b, int ellipseWidth, int ellipseHeight);
    // Text in the program's 8-bit character set (Latin-1).
    bool TextOut(int x, int y, std::string_view text);
    bool TextOut(int x, int y, const QString& text);
    bool TextOut(const TPoint& p, std::string_view text) { return TextOut(p.x, p.y, text); }
    bool ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text);
    bool ExtTextOut(int x, int y, unsigned options, const TRect* rect, const QString& text);
    TSize GetTextExtent(std::string_view text) const;
    TSize GetTextExtent(const QString& text) const;
    TColor SetPixel(int x, int y, TColor color);
    TColor GetPixel(int x, int y) const;
    bool FillRect(const TRect& rect, const TBrush& brush);
    bool PatBlt(const TRect& rect, uint32_t rop = PATCOPY);
    bool BitBlt(int dstX, int dstY, int width, int height, const TDC& src, int srcX, int srcY, uint32_t rop = SRCCOPY);
    // A drawing kept as a mask and its pixels: BitBlt SRCAND from the mask
    // (white keeps the destination, black clears it), then SRCPAINT from the
    // pixels, in one pass where the two can be written in place.
    bool MaskedBlt(int dstX, int dstY, int width, int height, const TDC& mask, const TPoint& maskOrg, const TDC& paint,
                   const TPoint& paintOrg);
    // What MaskedBlt of the kept drawing's mask and pixels sets, at (x, y).
    bool DrawKept(int x, int y, const TKeptBlit& kept);
    bool BitBlt(const TRect& dst, const TDC& src, const TPoint& srcOrg, uint32_t rop = SRCCOPY) {
        return BitBlt(dst.left, dst.top, dst.Width(), dst.Height(), src, srcOrg.x, srcOrg.y, rop);
    }

    // Copies the block leaving out the pixels of the transparent colour.
    bool TransparentBlt(const TRect& dst, const TDC& src, const TPoint& srcOrg, TColor transparent);
    // Device facts: BITSPIXEL, PLANES, HORZRES, VERTRES, SIZEPALETTE, NUMRESERVED, RASTERCAPS.
    int GetDeviceCaps(int index) const;

    // The colour a palette-index or RGB colour stands for in this context now.
    QRgb Resolve(TColor c) const;
    TSurface& Surface() const { return *surface_; }
    const QImage& Image() const { return surface_->Image(); }

protected:
    explicit TDC(std::shared_ptr<TSurface> surface);
    std::shared_ptr<TSurface> surface_;

private:
    struct State {
        TPen pen;
        TBrush brush;
        TFont font;
        TPalette palette = TPalette::Default();
        TBitmap bitmap;
        TColor textColor = TColor::Black;
        TColor bkColor = TColor::White;
        int bkMode = OPAQUE;
        int rop2 = R2_COPYPEN;
        unsigned textAlign = TA_TOP | TA_LEFT;
        int polyFillMode = 1;  // ALTERNATE
        int mapMode = MM_TEXT;
        TPoint winOrg, vpOrg;
        TSize winExt{1, 1}, vpExt{1, 1};
        TPoint pos;
        std::shared_ptr<const QRegion> clip;  // device coordinates; null: none
    };
    template <class T>
    static T Swap(T& slot, T v) {
        T old = std::move(slot);
        slot = std::move(v);
        return old;
    }
    template <class T>
    static bool Set(T& slot, const T& v, T* old) { if (old) *old = slot; slot = v; return true; }

    QPainter& Begin() const;
    bool ApplyPen(QPainter& p) const;
    bool ApplyBrush(QPainter& p) const;
    bool ApplyRop(QPainter& p) const;
    double ScaleX() const;
    double ScaleY() const;
    QRect DeviceRect(int l, int t, int r, int b) const;
    void Touch(const QRect& r) const;
    bool DrawText(TPoint at, unsigned options, const TRect* rect, const QString& text);
    bool DrawPolyline(const std::vector<QPoint>& pts);
    bool DirectFill(const QRect& d, QRgb colour);
    bool DirectEllipse(const QRect& rect);
    bool DirectRectangle(const QRect& d);
    bool DirectLine(const TPoint& a, const TPoint& b);
    bool KeptPolyline(const std::vector<QPoint>& pts);
    bool KeptPolygon(const std::vector<QPoint>& pts);
    bool CanDrawDirect() const;
    void BrushRows(QRgb (&rows)[8][16]) const;
    // With `changed`, a copy says which part of the target it changed.
    bool DirectBlit(uint32_t rop, const QRect& d, const QImage& from, const QRect& sr, QRect* changed = nullptr);
    QImage PatternImage(const TBrush& brush) const;

    State st_;
    State initial_;
    std::vector<State> saved_;
    friend class TMemoryDC;
};

// An off-screen context drawing on the bitmap selected into it (1 x 1
// monochrome until one is selected).
class TMemoryDC : public TDC {
public:
    TMemoryDC();
    explicit TMemoryDC(const TDC& compatible);
    explicit TMemoryDC(const TBitmap& bitmap);
    TBitmap SelectObject(const TBitmap& bitmap) override;
    using TDC::SelectObject;
    void RestoreBitmap() override;

private:
    TBitmap stock_;
};

// A drawing kept as what MaskedBlt of a mask and its pixels sets: the mask
// white where the drawing leaves what lies under it, black where its pixels
// replace it (other values combine, as MaskedBlt combines them). Drawn by
// copying its runs of pixels: symbols and labels are drawn by the thousand
// on every redraw, most pixels of their blocks left as they are.
class TKeptBlit {
public:
    TKeptBlit() = default;
    TKeptBlit(const TDC& mask, const TPoint& maskOrg, const TDC& paint, const TPoint& paintOrg, const TSize& size);
    TSize Size() const { return size_; }

private:
    friend class TDC;
    struct Run {
        int y, x, length;
        bool combine;  // mask and pixels combined with the target; else the pixels replace it
        size_t at;     // of its first pixel in pixels_ (and masks_)
    };
    std::vector<Run> runs_;
    std::vector<QRgb> pixels_, masks_;
    TSize size_;
    // The blocks as MaskedBlt takes them, for a context the runs cannot reach.
    std::shared_ptr<TMemoryDC> mask_, paint_;
};

// A context for measuring (text extents, device facts); what it draws goes nowhere.
class TScreenDC : public TDC {
public:
    TScreenDC();
};

// Draws on a window's retained surface outside painting; what it draws is on
// screen after the next paint of the window.
class TWindowDC : public TDC {
public:
    explicit TWindowDC(TSurfaceHost& window);
};
class TClientDC : public TWindowDC {
public:
    explicit TClientDC(TSurfaceHost& window) : TWindowDC(window) {}
};

// The context of a paint request: `Ps` says what to paint.
class TPaintDC : public TDC {
public:
    explicit TPaintDC(TSurfaceHost& window);
    ~TPaintDC() override;
    struct PaintStruct {
        bool fErase = false;
        TRect rcPaint;
    } Ps;

private:
    TSurfaceHost& host_;
};
