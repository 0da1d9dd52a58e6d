// The instance link: the last navigation block published by either copy.
#include <cstring>
#include <unistd.h>

#include "platform/links/LinkShm.h"

namespace {
linkshm::NavLinkSegment* Segment() {
    static linkshm::NavLinkSegment* const s = linkshm::Attach<linkshm::NavLinkSegment>("navlink");
    return s;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int _BLPutRx(int counter, const void* block, int length) {
    auto* s = Segment();
    if (!s || !block) return 0;
    if (length > linkshm::kNavBlockBytes) length = linkshm::kNavBlockBytes;
    if (length < 0) length = 0;
    unsigned char bytes[linkshm::kNavBlockBytes + 8] = {};
    const int32_t pid = getpid();
    std::memcpy(bytes, &counter, 4);
    std::memcpy(bytes + 4, &pid, 4);
    std::memcpy(bytes + 8, block, length);
    s->block.Write(bytes, sizeof bytes);
    return 1;
}

// Copies the last block the other copy published; 0 when there is none.
extern "C" __attribute__((visibility("default"))) int _DLGetRx(void* block) {
    auto* s = Segment();
    if (!s || !block) return 0;
    unsigned char bytes[linkshm::kNavBlockBytes + 8];
    uint32_t writes = 0;
    if (!s->block.Read(bytes, sizeof bytes, &writes) || writes == 0) return 0;
    int32_t pid;
    std::memcpy(&pid, bytes + 4, 4);
    if (pid == getpid()) return 0;
    std::memcpy(block, bytes + 8, linkshm::kNavBlockBytes);
    return 1;
}
