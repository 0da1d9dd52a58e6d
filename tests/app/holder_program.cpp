// The whole program in the current folder, with every box answered at once
// instead of shown; runs until it is ended.
#include <cstdio>

#include "app/VelmoraApp.h"
#include "platform/win/MsgBox.h"

int main(int argc, char** argv) {
    TQtApplication qt(argc, argv);
    SetMessageBoxPresenter([](const MessageBoxCall& call) {
        std::fprintf(stderr, "box: %s / %s\n", call.caption.c_str(), call.text.c_str());
        return int(IDOK);
    });
    return OwlMain(argc, argv);
}
