#pragma once
// Typed numbers are checked before a dialog stores anything: a refusal names
// the field by its label and what it takes, and the focus goes back to it.
#include <optional>
#include <string>

class TDialog;

// A text of digits only as a number; empty gives `empty`, anything else
// (signs, blanks, letters, more than nine digits) gives nothing.
std::optional<long> DigitsValue(const std::string& text, std::optional<long> empty = std::nullopt);

// The message box of a refused field (task-modal, exclamation icon) and the
// focus on the field.
void RefuseField(TDialog& dlg, int id, const std::string& text);
// "<label> takes a whole number from <lo> to <hi>."
std::string RangeText(const char* label, long lo, long hi);

// The number in the control when it lies in lo..hi (an empty field counts
// `empty` when given); otherwise refuses the field and gives nothing.
std::optional<long> TakeNumber(TDialog& dlg, int id, const char* label, long lo, long hi,
                               std::optional<long> empty = std::nullopt);
