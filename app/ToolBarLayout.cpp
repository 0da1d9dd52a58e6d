#include "app/ToolBarLayout.h"

std::vector<ToolSlot> ToolBarLayout(const ToolBarInputs& in) {
    int narrow = 6, wide = 20;
    if (in.asWindow || in.screenWidth < 1000) {
        narrow = wide = 2;
    } else if (in.screenWidth < 1100) {
        wide = 16;
    }
    const bool big = in.screenWidth > 1000;
    std::vector<ToolSlot> rows;
    auto button = [&](int command, bool toggle, bool when = true) {
        rows.push_back({ToolSlot::Button, command, toggle, 0, false, when});
    };
    auto separator = [&](int width, bool when = true, bool widest = false) {
        rows.push_back({ToolSlot::Separator, 0, false, width, widest, when});
    };
    button(101, false);
    separator(wide);
    button(102, true);
    button(103, true);
    button(104, true, big);
    button(105, true);
    separator(wide);
    button(107, true);
    button(133, true, in.viewLink);
    button(134, true, in.viewLink);
    button(106, true);
    separator(narrow);
    button(108, false);
    rows.push_back({ToolSlot::ZoomText, 100, false, 0, false, big});
    button(109, false);
    separator(narrow);
    button(117, true);
    for (int c = 110; c <= 116; ++c) button(c, true);
    separator(narrow);
    button(118, true);
    separator(wide);
    button(119, true);
    button(120, true);
    button(121, true, in.radarSeen);
    separator(wide);
    button(122, true);
    button(123, true, big);
    button(124, true);
    button(125, true);
    button(129, true);
    button(130, true);
    separator(narrow);
    button(126, true, in.radarPort1);
    button(127, true, in.radarPort2);
    button(139, true);
    separator(narrow);
    button(131, false);
    separator(narrow, true, !in.asWindow);
    button(135, false, in.otherEdition);
    separator(narrow, in.otherEdition);
    button(136, false);
    separator(narrow, in.helpCommand && big);
    button(137, false, in.helpCommand && big);
    separator(narrow);
    button(138, false);
    separator(2);
    return rows;
}
