#pragma once
// The boxes over the chart as the chart window and the owners of their
// values see them. The dialogs install a maker per template; the chart
// window's timer opens and closes the boxes, the owners of the values
// refresh them with UpdateInfoBox.
#include <functional>

class TWindow;

// What an open information box offers; the boxes of the dialog subsystem
// derive from it beside their dialog class.
class InfoBoxContent {
public:
    explicit InfoBoxContent(TWindow* self) : self_(self) {}
    // Clears the chart window's member that holds the box, however the box
    // went.
    virtual ~InfoBoxContent();
    InfoBoxContent(const InfoBoxContent&) = delete;
    InfoBoxContent& operator=(const InfoBoxContent&) = delete;
    // Rewrites the texts from the shared values.
    virtual void UpdateInfo() = 0;

private:
    TWindow* self_;
};

// Does nothing for a null (closed) box or a window of another kind.
void UpdateInfoBox(TWindow* box);

// Makes the box of a template with the chart window as its parent and
// creates its window.
using ChartBoxMaker = std::function<TWindow*(TWindow& chart)>;
void SetChartBoxMaker(int templateId, ChartBoxMaker maker);  // an empty maker removes it
// The new box; null when no maker is installed or its window could not be
// made.
TWindow* MakeChartBox(TWindow& chart, int templateId);
// Adds a tooltip for a box on the chart (the application's tooltip
// control); skipped while empty.
extern std::function<void(TWindow& chart, TWindow& box, const char* text)> gChartBoxTooltip;
