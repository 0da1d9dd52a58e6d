#include "store/DbaseWin.h"

// The trails are stored once track recording writes TRACK objects; until
// then a save stores nothing.
void DbaseWin::SaveArpaTrack(int) {}
