#pragma once
// The reader threads write the navigation block, the target table, the
// route table and the depth grid while the user-interface thread reads
// them. Readers hold this lock for each parse; the user-interface thread
// holds it around its reads and writes of those records.
#include <mutex>

std::mutex& NavStateMutex();
using NavStateGuard = std::lock_guard<std::mutex>;
