#include "platform/win/MsgBox.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {
std::mutex gPresenterMutex;
MessageBoxPresenter gPresenter;

int FirstButton(unsigned flags) {
    switch (flags & 0x0F) {
        case MB_OKCANCEL: return IDOK;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO: return IDYES;
        case MB_RETRYCANCEL: return IDRETRY;
        default: return IDOK;
    }
}

int DefaultPresent(const MessageBoxCall& call) {
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    return FirstButton(call.flags);
}
}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(gPresenterMutex);
        presenter = gPresenter;
    }
    MessageBoxCall call{text, caption, flags};
    return presenter ? presenter(call) : DefaultPresent(call);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(gPresenterMutex);
    gPresenter = std::move(presenter);
}

struct MessageBoxSink::State {
    mutable std::mutex mutex;
    std::vector<MessageBoxCall> calls;
    std::deque<int> answers;
    int fallback = IDOK;
};

MessageBoxSink::MessageBoxSink(int fallback) : state_(new State) {
    state_->fallback = fallback;
    State* s = state_;
    SetMessageBoxPresenter([s](const MessageBoxCall& call) {
        std::lock_guard lock(s->mutex);
        s->calls.push_back(call);
        if (s->answers.empty()) return s->fallback;
        int a = s->answers.front();
        s->answers.pop_front();
        return a;
    });
}

MessageBoxSink::~MessageBoxSink() {
    SetMessageBoxPresenter({});
    delete state_;
}

void MessageBoxSink::Answer(int id) {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(id);
}

std::vector<MessageBoxCall> MessageBoxSink::Calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

void MessageBoxSink::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}
