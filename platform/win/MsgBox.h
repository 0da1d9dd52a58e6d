#pragma once
// The one entry point for message boxes: usable before any window exists and
// from any thread. Tests install a sink that records each box and answers it,
// so that no test ever blocks on a box.
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Buttons and icons, with the Windows values.
enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_ICONHAND = 0x0010,
    MB_ICONSTOP = MB_ICONHAND,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONASTERISK = 0x0040,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_TASKMODAL = 0x2000,
};
// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

// Shows a box (text and caption in the program's 8-bit character set) and
// returns the button pressed.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// Where boxes go. The default presenter shows a real box when a
// QApplication exists and otherwise writes the box to stderr and answers
// with the first button. A box asked for on another thread is shown on the
// user-interface thread while the caller waits; once that loop is ending the
// caller is answered as without a GUI.
using MessageBoxPresenter = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);  // empty = default

// A test sink: records every box and answers from a queue (then `fallback`).
// While it lives it replaces the presenter; at its end the one before it is
// back.
class MessageBoxSink {
public:
    explicit MessageBoxSink(int fallback = IDOK);
    ~MessageBoxSink();
    MessageBoxSink(const MessageBoxSink&) = delete;
    MessageBoxSink& operator=(const MessageBoxSink&) = delete;

    void Answer(int id);  // queue the answer of the next box
    std::vector<MessageBoxCall> Calls() const;
    void Clear();

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with a box still being answered
};
