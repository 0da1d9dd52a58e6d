#include "platform/serial/SerialPort.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

speed_t BaudConstant(int baud) {
    switch (baud) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B0;
    }
}

// Raw line settings; false with errno when the device is no terminal or
// refuses them.
bool Configure(int fd, const LineSettings& line, bool breakDetection) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    const speed_t speed = BaudConstant(line.baud);
    if (speed == B0) {
        errno = EINVAL;
        return false;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CMSPAR);
    switch (line.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    if (line.stopBits == 2) t.c_cflag |= CSTOPB;
    switch (line.parity) {
        case 'E': t.c_cflag |= PARENB; break;
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP);
    // A break then reads as FF 00 00, a data FF as FF FF.
    if (breakDetection) t.c_iflag |= PARMRK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int OpenLocked(const std::string& path, const LineSettings& line, bool breakDetection, int* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // flock holds against every other opener, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !Configure(fd, line, breakDetection)) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

class TermiosPort final : public SerialPort {
public:
    TermiosPort(int fd, std::string path, const LineSettings& line) : fd_(fd), path_(std::move(path)), line_(line) {}
    ~TermiosPort() override { ::close(fd_); }

    ReadResult Read(char* buffer, size_t max, const Event& stop, int timeoutMs) override {
        ReadResult r;
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
        const int n = PollRetry(p, stop.Fd() >= 0 ? 2 : 1, timeoutMs);
        if (n < 0) return Failed(errno);
        if (stop.Fd() >= 0 && (p[1].revents & POLLIN)) {
            r.status = ReadResult::kStopped;
            return r;
        }
        if (n == 0) return r;
        if (!(p[0].revents & POLLIN)) return Failed(EIO);
        size_t got = 0;
        bool breakSeen = false;
        for (;;) {
            const ssize_t k = ::read(fd_, buffer + got, max - got);
            if (k > 0) {
                got += breakDetection_ ? decoder_.Decode(buffer + got, static_cast<size_t>(k), breakSeen)
                                       : static_cast<size_t>(k);
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file or a failing device: keep what came first.
                if (got == 0 && !breakSeen) return Failed(k == 0 ? EIO : errno);
                break;
            }
            if (got >= max) break;
            pollfd q{fd_, POLLIN, 0};
            if (PollRetry(&q, 1, kInterByteTimeoutMs) <= 0 || !(q.revents & POLLIN)) break;
        }
        if (got == 0 && !breakSeen) return r;  // only marks of a dropped byte
        r.status = ReadResult::kData;
        r.count = got;
        r.breakSeen = breakSeen;
        return r;
    }

    bool Write(const char* data, size_t count, const Event& stop) override {
        size_t done = 0;
        while (done < count) {
            const ssize_t k = ::write(fd_, data + done, count - done);
            if (k > 0) {
                done += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && errno != EAGAIN) return false;
            pollfd p[2] = {{fd_, POLLOUT, 0}, {stop.Fd(), POLLIN, 0}};
            const int n = PollRetry(p, stop.Fd() >= 0 ? 2 : 1, -1);
            if (n < 0) return false;
            if (stop.Fd() >= 0 && (p[1].revents & POLLIN)) return false;
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        }
        return true;
    }

    bool SetDtr(bool on) override { return ModemLine(TIOCM_DTR, on); }
    bool SetRts(bool on) override { return ModemLine(TIOCM_RTS, on); }
    bool SetBreak(bool on) override { return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

    bool EnableBreakDetection() override {
        std::lock_guard lock(reopenMutex_);
        if (!Configure(fd_, line_, true)) return false;
        breakDetection_ = true;
        return true;
    }

    void Purge() override { tcflush(fd_, TCIOFLUSH); }

    bool Reopen(int* error) override {
        std::lock_guard lock(reopenMutex_);
        int err = 0;
        const int nfd = OpenLocked(path_, line_, breakDetection_, &err);
        if (nfd < 0) {
            if (error) *error = err;
            return false;
        }
        // Same descriptor number, so the writer and the alarm line never see
        // a closed or reused one.
        const int r = ::dup2(nfd, fd_);
        err = errno;
        ::close(nfd);
        if (r < 0) {
            if (error) *error = err;
            return false;
        }
        decoder_ = BreakDecoder{};
        SetDtr(true);
        SetRts(true);
        return true;
    }

private:
    static int PollRetry(pollfd* p, int n, int timeoutMs) {
        for (;;) {
            const int r = ::poll(p, static_cast<nfds_t>(n), timeoutMs);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }
    static ReadResult Failed(int error) {
        ReadResult r;
        r.status = ReadResult::kFailed;
        r.error = error;
        return r;
    }
    bool ModemLine(int bit, bool on) { return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0; }

    const int fd_;
    const std::string path_;
    const LineSettings line_;
    std::mutex reopenMutex_;
    bool breakDetection_ = false;  // reader thread only, after set-up
    BreakDecoder decoder_;
};

std::mutex gHookMutex;
SerialOpenHook gHook;

}  // namespace

size_t BreakDecoder::Decode(char* bytes, size_t count, bool& breakSeen) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (state) {
            case 0:
                if (c == 0xFF) state = 1;
                else bytes[out++] = static_cast<char>(c);
                break;
            case 1:
                if (c == 0xFF) {
                    bytes[out++] = static_cast<char>(c);
                    state = 0;
                } else if (c == 0x00) {
                    state = 2;
                } else {
                    // Not a mark (cannot come with PARMRK): keep the byte.
                    bytes[out++] = static_cast<char>(c);
                    state = 0;
                }
                break;
            default:
                if (c == 0x00) breakSeen = true;
                state = 0;
                break;
        }
    }
    return out;
}

std::unique_ptr<SerialPort> OpenTermiosPort(const std::string& path, const LineSettings& line, int* error) {
    int err = 0;
    const int fd = OpenLocked(path, line, false, &err);
    if (fd < 0) {
        if (error) *error = err;
        return nullptr;
    }
    return std::make_unique<TermiosPort>(fd, path, line);
}

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& device, const LineSettings& line, int* error) {
    SerialOpenHook hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook) return hook(device, line, error);
    const std::string path = ResolveSerialDevice(device);
    if (path.empty()) {
        if (error) *error = ENOENT;
        return nullptr;
    }
    return OpenTermiosPort(path, line, error);
}

void SetSerialOpenHook(SerialOpenHook hook) {
    std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
}
