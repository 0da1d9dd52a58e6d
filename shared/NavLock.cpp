#include "shared/NavLock.h"

std::mutex& NavStateMutex() {
    static std::mutex m;
    return m;
}
