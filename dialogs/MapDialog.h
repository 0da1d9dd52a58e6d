#pragma once
// The base of the program's dialogs, the colour swatch control and the small
// colour and text helpers the dialogs share.
#include <cstddef>
#include <cstdint>

#include "platform/framework/Dialog.h"

// A dialog opened from the chart window. Modal dialogs catch the pointer in
// themselves while open; whatever a dialog caught or took over is given back
// however it ends (Escape skips CanClose, so CleanupWindow and the
// destructor give it back too).
class TMapDialog : public TDialog {
public:
    // ownedByClient: the window part is built without the chart window as
    // parent and so is owned by the chart window's parent, the MDI client.
    TMapDialog(TWindow* chartWindow, int resId, bool ownedByClient = false);
    ~TMapDialog() override;

    // Centres the dialog over the chart window's client area; unless
    // centreOnly, keeps it clear of the 3D viewer window (or ends the 3D view
    // when there is no room). Called from SetupWindow.
    void PlaceOnChart(bool centreOnly);

    // The chart window (a TMapWindow); not owned.
    TWindow* ChartWindow;

protected:
    // Moves the pointer to the button's screen rectangle left + dx, top + dy
    // and confines it to the dialog; with modalMouseMode also TakeMouseMode.
    void CatchPointer(int buttonId, int dx, int dy, bool modalMouseMode);
    // The pointer to the button's screen rectangle left + dx, top + dy.
    void PointerToButton(int buttonId, int dx, int dy);
    // The mouse mode becomes 8 (dialog open) and the menu prompt is marked
    // as gone.
    void TakeMouseMode();
    // Mode 0 again, but only while the mode is still the dialog's 8: a mode
    // chosen on the way out (a pick, a delete, a palette) stays.
    void GiveBackMouseMode();
    // Releases the confinement (whoever set it).
    void ReleasePointer();
    void CleanupWindow() override;

private:
    void GiveBack();
    bool pointerCaught_ = false;
    bool modeTaken_ = false;
};

// The colour swatch of the templates' "ColorControl" controls: paints its
// colour (RGB or a palette-index colour); a click sends notification 1 from
// its control id to the parent.
class TColorControl : public TControl {
public:
    TColorControl(TWindow* parent, int id, uint32_t color);
    // Stores the colour and repaints the whole swatch.
    virtual void SetColor(uint32_t color);
    virtual const char* GetClassName() const { return "ColorControl"; }
    uint32_t GetColor() const { return Color; }

    void EvPaint();
    void EvLButtonDown(unsigned modKeys, const TPoint& point);

    uint32_t Color;

    DECLARE_RESPONSE_TABLE(TColorControl);
};

// User colour index: 1 red, 2 blue, 3 green, 4 yellow, 5 magenta, 6 black;
// anything else is red.
// The RGB colour for swatches, gadgets and boxes, dimmed by the colour scheme.
uint32_t GetSwatchColor(int index);
// The chart-palette colour for drawing on the chart.
uint32_t GetObjectColor(int index);
