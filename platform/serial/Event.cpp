#include "platform/serial/Event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Event::~Event() { Close(); }

bool Event::Create() {
    if (Created()) return true;
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return false;
    int expected = -1;
    if (!fd_.compare_exchange_strong(expected, fd)) ::close(fd);
    return true;
}

void Event::Close() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void Event::Set() {
    const int fd = fd_.load();
    if (fd < 0) return;
    // The counter only has to be non-zero; repeated sets add up harmlessly.
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset() {
    const int fd = fd_.load();
    if (fd < 0) return;
    uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const {
    const int fd = fd_.load();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

WaitResult WaitForEvents(const Event& first, const Event& second, int timeoutMs) {
    pollfd p[2] = {{first.Fd(), POLLIN, 0}, {second.Fd(), POLLIN, 0}};
    if (p[0].fd < 0 || p[1].fd < 0) return WaitResult::kFailed;
    for (;;) {
        const int n = ::poll(p, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WaitResult::kFailed;
        if (n == 0) return WaitResult::kTimeout;
        if (p[0].revents & POLLIN) return WaitResult::kFirst;
        if (p[1].revents & POLLIN) return WaitResult::kSecond;
        return WaitResult::kFailed;
    }
}
