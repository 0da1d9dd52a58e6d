#pragma once
// The shared memory behind the link libraries: one segment per library, in
// a namespace of the user (or of QUILLMAP_LINK_NAMESPACE), created zeroed by
// the first process that attaches and readable by a companion program.
// Multi-word values are guarded by a sequence counter, so a reader never
// takes half of one write and never waits for a writer.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace linkshm {

inline std::string SegmentName(const char* library) {
    const char* ns = std::getenv("QUILLMAP_LINK_NAMESPACE");
    std::string base = ns && *ns ? std::string(ns) : "quillmap-" + std::to_string(geteuid());
    for (auto& c : base)
        if (c == '/') c = '_';
    return "/" + base + "-" + library;
}

// Maps the segment, creating it zeroed; nullptr when it cannot be made or
// belongs to someone else (another user could otherwise feed us blocks).
template <class T>
T* Attach(const char* library) {
    const std::string name = SegmentName(library);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
        close(fd);
        return nullptr;
    }
    if (st.st_size < static_cast<off_t>(sizeof(T)) && ftruncate(fd, sizeof(T)) != 0) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

// N bytes of value under a sequence counter: odd while a write is under way.
// All-zero is a valid, never-written state.
template <int N>
struct SeqValue {
    static constexpr int kWords = (N + 7) / 8;
    std::atomic<uint32_t> seq;
    std::atomic<uint32_t> writes;  // completed writes, 0 = never written
    std::atomic<uint64_t> words[kWords];

    // Writes the first `length` bytes, keeping the rest.
    void Write(const void* data, int length) {
        if (length < 0) length = 0;
        if (length > N) length = N;
        uint32_t s = Lock();
        // Release stores of the data keep the odd counter ahead of them; a
        // reader that sees any new word then sees the counter changed.
        const auto* in = static_cast<const unsigned char*>(data);
        for (int w = 0; w * 8 < length; ++w) {
            // A writer stalled past the dead-holder limit has been overridden:
            // it stops, so it neither mixes its words into the new holder's.
            if (seq.load(std::memory_order_relaxed) != s) return;
            uint64_t v = words[w].load(std::memory_order_relaxed);
            const int n = length - w * 8 < 8 ? length - w * 8 : 8;
            std::memcpy(&v, in + w * 8, n);
            words[w].store(v, std::memory_order_release);
        }
        writes.fetch_add(1, std::memory_order_release);
        // ...nor publishes an even counter while the new holder still writes.
        seq.compare_exchange_strong(s, s + 1, std::memory_order_release, std::memory_order_relaxed);
    }

    // Reads the first `length` bytes; false when no consistent copy came
    // within a bounded number of tries (a writer that died mid-write).
    bool Read(void* data, int length, uint32_t* writeCount = nullptr) const {
        if (length < 0) length = 0;
        if (length > N) length = N;
        uint64_t copy[kWords];
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const uint32_t s1 = seq.load(std::memory_order_acquire);
            if (s1 & 1u) {
                if (attempt > 100) std::this_thread::yield();
                continue;
            }
            // Acquire loads keep the second look at the counter after them.
            for (int w = 0; w < kWords; ++w) copy[w] = words[w].load(std::memory_order_acquire);
            const uint32_t count = writes.load(std::memory_order_acquire);
            if (seq.load(std::memory_order_relaxed) != s1) continue;
            std::memcpy(data, copy, length);
            if (writeCount) *writeCount = count;
            return true;
        }
        return false;
    }

private:
    // Takes the writer's side and returns the odd value now in seq; a holder
    // that has not finished within 50 ms is taken to be dead and overridden.
    // The 50 ms run from when this holder was first seen, not from our own
    // arrival: a waiter that was itself descheduled must not override a
    // writer that has only just begun.
    uint32_t Lock() {
        uint32_t held = 0;  // the odd value the limit is running for
        auto until = std::chrono::steady_clock::now();
        for (;;) {
            uint32_t s = seq.load(std::memory_order_relaxed);
            if (!(s & 1u)) {
                if (seq.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return s + 1;
                continue;
            }
            if (s != held) {
                held = s;
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            } else if (std::chrono::steady_clock::now() > until) {
                if (seq.compare_exchange_weak(s, s + 2, std::memory_order_acquire)) return s + 2;
                continue;
            }
            std::this_thread::yield();
        }
    }
};

inline constexpr int kNavBlockBytes = 125;

// Before the block: counter (i32), publisher pid (i32), publisher start
// time (u64, clock ticks after boot: tells a reused pid from the publisher).
inline constexpr int kNavHeaderBytes = 16;

struct NavLinkSegment {
    SeqValue<kNavHeaderBytes + kNavBlockBytes> block;
};

struct PlaceLinkSegment {
    SeqValue<20> limit;   // west, south, east, north, scale
    SeqValue<8> cursor;   // picked lon, lat
    SeqValue<8> mark;     // the place-name program's mark: lon, lat
    SeqValue<8> windowPos;
    std::atomic<int32_t> active;        // 0 idle, 1 busy, 2 waiting for a pick
    std::atomic<int32_t> startRequest;  // the value put before a start
};

inline constexpr int kViewRecordBytes = 124;

struct ViewLinkSegment {
    SeqValue<kViewRecordBytes> record;
    std::atomic<uint16_t> status[3];  // A, B, C
};

}  // namespace linkshm
