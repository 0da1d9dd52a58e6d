#pragma once
// A manual-reset event that poll() can wait on together with a port: set
// stays set until reset. Set and Reset may be called from any thread.
#include <atomic>

class Event {
public:
    Event() = default;
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Creates the descriptor; false (errno set) when the system refuses.
    bool Create();
    bool Created() const { return fd_.load() >= 0; }
    void Close();

    void Set();
    void Reset();
    bool IsSet() const;
    // The descriptor to poll for reading; readable while set. -1 before
    // Create.
    int Fd() const { return fd_.load(); }

private:
    std::atomic<int> fd_{-1};
};

enum class WaitResult { kFirst, kSecond, kTimeout, kFailed };
// Waits until one of the two events is set (the first wins when both are);
// timeoutMs < 0 waits for ever.
WaitResult WaitForEvents(const Event& first, const Event& second, int timeoutMs);
