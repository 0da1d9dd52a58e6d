#include "app/VelmoraApp.h"

int main(int argc, char** argv) {
    // The Qt application comes first so that boxes work before any window.
    TQtApplication qt(argc, argv);
    return OwlMain(argc, argv);
}
