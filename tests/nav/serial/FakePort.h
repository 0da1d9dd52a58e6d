/*
 * Lets a test thread and the threads using the port work on it at the same time. The test queues
 * chunks with Push, Read hands out one per call, and Drained tells when the last has been dealt
 * with; Write goes the other way, into a string that Written copies out. The queue, the written
 * bytes and the break record share one mutex, while the switches and line states are atomics that
 * a test can set or read while a call is running.
 */
#pragma once
// A port behind the serial interface that the test drives: queued reads
// (data and breaks), recorded writes and line states, failing reads, and
// writes that block like a peer that never reads. Every break change is
// recorded with its time.
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/SerialPort.h"

class FakePort : public SerialPort {
public:
    struct Chunk {
        std::string data;
        bool breakSeen = false;
    };

    struct Lines {
        bool dtr, rts, purged;
    };
    // The line states of the last port destroyed.
    static inline Lines lastClosed{};
    // The port is gone once its owner drops it, so its final states are copied to a static that
    // outlives it. Each port destroyed overwrites the one before.
    ~FakePort() override { lastClosed = {dtr.load(), rts.load(), purged.load()}; }

    void Push(std::string data, bool breakSeen = false) {
        std::lock_guard lock(m_);
        incoming_.push_back({std::move(data), breakSeen});
    }
    // An empty queue is not enough, as the reader may still be working on the last chunk; reading_
    // stays set until Read is called again and enters its loop.
    bool Drained() {
        std::lock_guard lock(m_);
        return incoming_.empty() && !reading_;
    }
    std::string Written() {
        std::lock_guard lock(m_);
        return written_;
    }

    ReadResult Read(char* buffer, size_t max, const Event& stop, int timeoutMs) override {
        readCalls++;
        // Taken on the calling thread, so a test can tell a reader that waits from one that spins.
        threadCpuNs = ThreadCpuNs();
        ReadResult r;
        if (failReads) {
            r.status = ReadResult::kFailed;
            r.error = EIO;
            return r;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(m_);
                reading_ = false;
                if (!incoming_.empty()) {
                    Chunk c = std::move(incoming_.front());
                    incoming_.pop_front();
                    // A chunk with no data but breakSeen set still counts as a read: kData with a
                    // count of 0.
                    const size_t n = std::min(max, c.data.size());
                    c.data.copy(buffer, n);
                    r.status = ReadResult::kData;
                    r.count = n;
                    r.breakSeen = c.breakSeen;
                    // The reader handles this read before asking again.
                    reading_ = true;
                    return r;
                }
            }
            // The lock is released by now, so Push can get in. Waiting 1 ms on the stop event
            // doubles as the pause between looks at the queue and lets a stop end the read early.
            pollfd p{stop.Fd(), POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                r.status = ReadResult::kStopped;
                return r;
            }
        }
        return r;
    }

    bool Write(const char* data, size_t count, const Event& stop) override {
        // Blocks before taking the lock, so Written, Push and Read go on working meanwhile. The
        // wait has no timeout: the stop event ends it, and the data is not recorded.
        if (blockWrites) {
            writeBlocked = true;
            pollfd p{stop.Fd(), POLLIN, 0};
            poll(&p, 1, -1);
            return false;
        }
        std::lock_guard lock(m_);
        written_.append(data, count);
        return true;
    }

    bool SetDtr(bool on) override {
        dtr = on;
        return true;
    }
    bool SetRts(bool on) override {
        rts = on;
        return true;
    }
    bool SetBreak(bool on) override {
        breakOn = on;
        breakCalls++;
        std::lock_guard lock(m_);
        breaks_.push_back({on, std::chrono::steady_clock::now()});
        return true;
    }
    struct BreakChange {
        bool on;
        std::chrono::steady_clock::time_point at;
    };
    // Every SetBreak so far, oldest first.
    std::vector<BreakChange> Breaks() {
        std::lock_guard lock(m_);
        return breaks_;
    }
    // Just the states, oldest first ("1" on, "0" off).
    std::string BreakStates() {
        std::string s;
        for (const BreakChange& b : Breaks()) s += b.on ? '1' : '0';
        return s;
    }
    bool EnableBreakDetection() override {
        breakDetection = canDetectBreaks.load();
        return breakDetection;
    }
    void Purge() override { purged = true; }
    bool Reopen(int* error) override {
        reopenCalls++;
        // Healing comes before the result is worked out, so a failing port with reopenHeals set
        // reports error 0 and true on this very call; without it the answer is ENOENT and false.
        if (reopenHeals) failReads = false;
        if (error) *error = failReads ? ENOENT : 0;
        return !failReads;
    }

    static long ThreadCpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000000000L + ts.tv_nsec;
    }

    std::atomic<bool> failReads{false};
    std::atomic<bool> reopenHeals{false};
    std::atomic<bool> blockWrites{false};
    std::atomic<bool> writeBlocked{false};
    std::atomic<bool> canDetectBreaks{true};
    std::atomic<bool> breakDetection{false};
    std::atomic<bool> dtr{false}, rts{false}, breakOn{false}, purged{false};
    std::atomic<int> readCalls{0}, reopenCalls{0}, breakCalls{0};
    std::atomic<long> threadCpuNs{0};

private:
    std::mutex m_;
    std::deque<Chunk> incoming_;
    std::string written_;
    std::vector<BreakChange> breaks_;
    // True from handing out a chunk until the next Read looks at the queue; guarded by m_.
    bool reading_ = false;
};
