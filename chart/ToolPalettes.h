#pragma once
// The three floating tool palettes over the chart window: routes ("Rt"),
// lines and areas ("Li") and symbols ("Sy"). A palette is a tool box whose
// only logic is its command enablers; its commands go to the chart window.
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "platform/framework/Gadgets.h"

class TFloatingToolBox : public TToolBox {
public:
    // columns x rows cells tiled in `direction`; `module` is the resource
    // module of the glyphs (this program's own).
    TFloatingToolBox(TWindow* parent, const char* title, int columns, int rows,
                     TTileDirection direction = Vertical, void* module = nullptr);
    void GetDesiredSize(TSize& size) override;
    void SetupWindow() override;

    // Enablers: route palette, then the line and symbol palettes.
    void CeRouteOutput(TCommandEnabler& ce);  // 98, 99
    void CeRouteAdd(TCommandEnabler& ce);
    void CeRouteSelect(TCommandEnabler& ce);
    void CeRouteDelete(TCommandEnabler& ce);
    void CeRouteEdit(TCommandEnabler& ce);
    void CeRouteNew(TCommandEnabler& ce);
    void CeLineEdit(TCommandEnabler& ce);
    void CeIdle(TCommandEnabler& ce);  // enabled while no palette action runs

    DECLARE_RESPONSE_TABLE(TFloatingToolBox);
};

// Client heights from which the symbol palette stands in one column, and
// below which the boxes keep a second column free for it.
inline constexpr int kSymbolPaletteOneColumnFrom = 696;
inline constexpr int kSymbolPaletteSecondSlotBelow = 900;
inline constexpr int kPaletteSlotWidth = 31;

// The application's tooltip for a palette button (the button's rectangle
// and its string-table entry); skipped while empty.
extern std::function<void(TWindow& palette, const TRect& rect, unsigned id)> gPaletteTooltip;

// After the Tracks, Symbols or Line / Area dialog: OFF (gHideObjectsRequest)
// hides the kind and drops its selection, closing it otherwise shows the
// kind; true when the visibility changed.
bool TakeHideRequest(uint8_t& shown, int32_t* selection);
