/*
 * Small value types for points, sizes, rectangles and colours, plus the numeric constants the
 * drawing code takes. The geometry types compute in plain ints and return new values, except
 * Offset and Inflate, which change the rectangle in place and return it for chaining. A colour is
 * a single 32-bit number whose top byte tells a direct colour from a palette index, and it
 * converts to and from uint32_t without a cast. The free functions RGB and PALETTEINDEX build the
 * same numbers through TColor.
 */
#pragma once
// Plain geometry and colour values with the Windows layouts and names, so that
// drawing code reads as it would against GDI.
#include <algorithm>
#include <cstdint>

struct TPoint {
    int x = 0;
    int y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(int x_, int y_) : x(x_), y(y_) {}
    constexpr TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const TPoint&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    constexpr TSize() = default;
    constexpr TSize(int cx_, int cy_) : cx(cx_), cy(cy_) {}
    constexpr bool operator==(const TSize&) const = default;
};

// Right and bottom are exclusive, as in a Windows RECT.
struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr TRect(const TPoint& tl, const TPoint& br) : left(tl.x), top(tl.y), right(br.x), bottom(br.y) {}
    // Position plus size: (10, 20) with size 30 x 40 gives right 40 and bottom 60, both just
    // outside the area.
    constexpr TRect(const TPoint& tl, const TSize& s) : left(tl.x), top(tl.y), right(tl.x + s.cx), bottom(tl.y + s.cy) {}
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr TSize Size() const { return {Width(), Height()}; }
    constexpr TPoint TopLeft() const { return {left, top}; }
    constexpr TPoint BottomRight() const { return {right, bottom}; }
    // True for zero and for negative extents, so a rectangle with swapped corners counts as empty
    // until Normalized is applied.
    constexpr bool IsEmpty() const { return left >= right || top >= bottom; }
    constexpr bool Contains(const TPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // Orders the corners: (30, 0, 10, 5) becomes (10, 0, 30, 5). The original is unchanged.
    constexpr TRect Normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    constexpr TRect& Offset(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; return *this; }
    // Moves each side by the full amount, so the width grows by 2 * dx. Negative values shrink and
    // can turn the rectangle inside out.
    constexpr TRect& Inflate(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; return *this; }
    // Intersection. Rectangles that do not overlap, or only touch, give the all-zero rectangle, so
    // an empty result compares equal to TRect{}.
    constexpr TRect operator&(const TRect& o) const {
        TRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.IsEmpty() ? TRect{} : r;
    }
    constexpr bool operator==(const TRect&) const = default;
};

// A COLORREF: 0x00BBGGRR, or 0x01000000 | index for a palette-index colour
// that the device context resolves through its selected palette when drawing.
class TColor {
public:
    constexpr TColor() = default;
    constexpr TColor(uint32_t value) : value_(value) {}  // NOLINT: COLORREF converts freely
    // Red goes in the lowest byte: (1, 2, 3) gives 0x00030201. Channels are masked, not clamped,
    // so 256 becomes 0. QRgb has red and blue the other way round, so the two cannot be exchanged
    // as raw numbers.
    constexpr TColor(int r, int g, int b)
        : value_(uint32_t(r & 0xff) | (uint32_t(g & 0xff) << 8) | (uint32_t(b & 0xff) << 16)) {}
    // Keeps the low 16 bits of the index: 5 gives 0x01000005.
    static constexpr TColor PaletteIndex(unsigned index) { return TColor(0x01000000u | (index & 0xffffu)); }

    constexpr uint32_t GetValue() const { return value_; }
    constexpr operator uint32_t() const { return value_; }
    // Compares the whole top byte, so a value with other bits set there is not a palette index.
    constexpr bool IsPaletteIndex() const { return (value_ & 0xff000000u) == 0x01000000u; }
    constexpr unsigned Index() const { return value_ & 0xffffu; }
    // The channel getters only cut out bytes. On a palette-index colour they return parts of the
    // index, so test IsPaletteIndex first.
    constexpr int Red() const { return int(value_ & 0xff); }
    constexpr int Green() const { return int((value_ >> 8) & 0xff); }
    constexpr int Blue() const { return int((value_ >> 16) & 0xff); }

    static const TColor Black, White, LtGray, Gray, LtRed, LtGreen, LtBlue, LtYellow, LtMagenta, LtCyan;

private:
    uint32_t value_ = 0;
};
// Defined outside the class because TColor is incomplete within its own body and cannot be
// constructed as a constant there.
inline constexpr TColor TColor::Black{0, 0, 0};
inline constexpr TColor TColor::White{255, 255, 255};
inline constexpr TColor TColor::LtGray{192, 192, 192};
inline constexpr TColor TColor::Gray{128, 128, 128};
inline constexpr TColor TColor::LtRed{255, 0, 0};
inline constexpr TColor TColor::LtGreen{0, 255, 0};
inline constexpr TColor TColor::LtBlue{0, 0, 255};
inline constexpr TColor TColor::LtYellow{255, 255, 0};
inline constexpr TColor TColor::LtMagenta{255, 0, 255};
inline constexpr TColor TColor::LtCyan{0, 255, 255};

constexpr uint32_t RGB(int r, int g, int b) { return TColor(r, g, b).GetValue(); }
constexpr uint32_t PALETTEINDEX(unsigned i) { return TColor::PaletteIndex(i).GetValue(); }
constexpr int GetRValue(uint32_t c) { return int(c & 0xff); }
constexpr int GetGValue(uint32_t c) { return int((c >> 8) & 0xff); }
constexpr int GetBValue(uint32_t c) { return int((c >> 16) & 0xff); }

// Pen styles.
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };

// Binary raster operations (SetROP2).
enum : int {
    // Numbered consecutively from 1 by position, which makes R2_COPYPEN 13 and R2_WHITE 16;
    // inserting or reordering names would shift the values.
    R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN,
    R2_NOTMASKPEN, R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT,
    R2_MERGEPEN, R2_WHITE
};

// Ternary raster operations of BitBlt.
enum : uint32_t {
    SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
    SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGEPAINT = 0x00BB0226,
    PATCOPY = 0x00F00021, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062
};

// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// Text alignment.
enum : unsigned {
    // These values overlap: TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM bit.
    // Mask with TA_CENTER or TA_BASELINE and compare the result, rather than testing a single bit.
    TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
    TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24
};

// ExtTextOut options.
enum : unsigned { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };

// GetDeviceCaps indexes.
enum : int {
    HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, RASTERCAPS = 38,
    LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104, NUMRESERVED = 106
};
enum : int { RC_PALETTE = 0x0100 };

// Mapping modes.
enum : int { MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8 };

// Font weights.
enum : int {
    // TFont treats FW_DONTCARE as FW_NORMAL when it builds the Qt font.
    FW_DONTCARE = 0, FW_THIN = 100, FW_EXTRALIGHT = 200, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
    FW_SEMIBOLD = 600, FW_BOLD = 700, FW_EXTRABOLD = 800, FW_HEAVY = 900
};

// Palette entry flags.
enum : uint8_t { PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04 };

#pragma pack(push, 1)
// Four bytes with red first, an order that differs from QRgb, so colours are converted field by
// field.
struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};
#pragma pack(pop)
static_assert(sizeof(PALETTEENTRY) == 4);
