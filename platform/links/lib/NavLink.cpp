// The instance link: the last navigation block published by either copy.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/links/LinkShm.h"

namespace {
linkshm::NavLinkSegment* Segment() {
    static linkshm::NavLinkSegment* const s = linkshm::Attach<linkshm::NavLinkSegment>("navlink");
    return s;
}

// The start time of a running process, 0 when there is no such process or
// it has ended (a zombie waiting for its parent).
uint64_t ProcessStartTime(int32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The name in parentheses may hold blanks; the start time is the 20th
    // field after it.
    const char* p = std::strrchr(text, ')');
    if (!p || p[1] != ' ' || p[2] == 'Z' || p[2] == 'X') return 0;
    for (int field = 0; field < 20 && p; ++field) p = std::strchr(p + 1, ' ');
    if (!p) return 0;
    unsigned long long ticks = 0;
    return std::sscanf(p + 1, "%llu", &ticks) == 1 ? ticks : 0;
}

uint64_t OwnStartTime() {
    static const uint64_t t = ProcessStartTime(getpid());
    return t;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int _BLPutRx(int counter, const void* block, int length) {
    auto* s = Segment();
    if (!s || !block) return 0;
    if (length > linkshm::kNavBlockBytes) length = linkshm::kNavBlockBytes;
    if (length < 0) length = 0;
    unsigned char bytes[linkshm::kNavHeaderBytes + linkshm::kNavBlockBytes] = {};
    const int32_t pid = getpid();
    const uint64_t started = OwnStartTime();
    std::memcpy(bytes, &counter, 4);
    std::memcpy(bytes + 4, &pid, 4);
    std::memcpy(bytes + 8, &started, 8);
    std::memcpy(bytes + linkshm::kNavHeaderBytes, block, length);
    s->block.Write(bytes, sizeof bytes);
    return 1;
}

// Copies the last block the other copy published; 0 when there is none.
// The segment outlives its processes, so a block whose publisher has ended
// is not delivered: its position, depth and wind are no longer live.
extern "C" __attribute__((visibility("default"))) int _DLGetRx(void* block) {
    auto* s = Segment();
    if (!s || !block) return 0;
    unsigned char bytes[linkshm::kNavHeaderBytes + linkshm::kNavBlockBytes];
    uint32_t writes = 0;
    if (!s->block.Read(bytes, sizeof bytes, &writes) || writes == 0) return 0;
    int32_t pid;
    uint64_t started;
    std::memcpy(&pid, bytes + 4, 4);
    std::memcpy(&started, bytes + 8, 8);
    if (pid == getpid() || pid <= 0) return 0;
    if (started == 0 || ProcessStartTime(pid) != started) return 0;
    std::memcpy(block, bytes + linkshm::kNavHeaderBytes, linkshm::kNavBlockBytes);
    return 1;
}
