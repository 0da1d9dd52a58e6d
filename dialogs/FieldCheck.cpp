#include "dialogs/FieldCheck.h"

#include <cstdio>

#include "platform/framework/Dialog.h"
#include "platform/win/MsgBox.h"
#include "shared/Globals.h"

std::optional<long> DigitsValue(const std::string& text, std::optional<long> empty) {
    if (text.empty()) return empty;
    if (text.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string RangeText(const char* label, long lo, long hi) {
    char text[160];
    std::snprintf(text, sizeof text, "%s takes a whole number from %ld to %ld.", label, lo, hi);
    return text;
}

void RefuseField(TDialog& dlg, int id, const std::string& text) {
    const std::string caption = dlg.GetCaption().empty() ? std::string(gWindowTitle) : dlg.GetCaption();
    ShowMessageBox(text, caption, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
    dlg.SetControlFocus(id);
}

std::optional<long> TakeNumber(TDialog& dlg, int id, const char* label, long lo, long hi, std::optional<long> empty) {
    const std::optional<long> v = DigitsValue(dlg.GetDlgItemText(id), empty);
    if (v && *v >= lo && *v <= hi) return v;
    RefuseField(dlg, id, RangeText(label, lo, hi));
    return std::nullopt;
}
