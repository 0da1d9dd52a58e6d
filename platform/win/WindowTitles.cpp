#include "platform/win/WindowTitles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int kAnswerTimeoutMs = 2000;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A folder only this user can enter; a folder of someone else, a link or a
// file in its place makes the registry unusable rather than trusted.
bool SafeFolder(const std::filesystem::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::string FileStem(const std::string& title) {
    static const char* hex = "0123456789abcdef";
    std::string s = "t-";
    if (title.size() <= 32) {
        for (unsigned char c : title) {
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
        return s;
    }
    // Long titles by hash and length, to stay within a socket name.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : title) h = (h ^ c) * 1099511628211ull;
    for (int i = 15; i >= 0; --i) s.push_back(hex[(h >> (i * 4)) & 15]);
    return s + "-" + std::to_string(title.size());
}

bool SocketAddress(const std::filesystem::path& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, p.c_str(), p.size());
    return true;
}

bool PeerIsUs(int fd) {
    ucred cred {};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool ValidCommand(unsigned char c) { return c >= 1 && c <= 3; }

}  // namespace

std::filesystem::path TitleRegistryDir() {
    std::filesystem::path dir;
    if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        struct stat st {};
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) dir = std::filesystem::path(xdg) / "quillmap";
    }
    if (dir.empty()) dir = "/tmp/quillmap-" + std::to_string(getuid());
    return SafeFolder(dir) ? dir : std::filesystem::path();
}

struct TitleHolder::Impl {
    std::string title;
    Handler handler;
    Fd lock;
    Fd listener;
    Fd wakeRead, wakeWrite;
    std::filesystem::path socketPath;
    std::thread thread;
    std::mutex mutex;
    std::deque<WindowCommand> queued;

    void Serve() {
        for (;;) {
            pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            Fd client(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.Valid() || !PeerIsUs(client.Get())) continue;
            unsigned char c = 0;
            if (!WaitReadable(client.Get(), kAnswerTimeoutMs) || recv(client.Get(), &c, 1, 0) != 1 ||
                !ValidCommand(c))
                continue;
            const auto command = WindowCommand(c);
            // Queue before the answer: a sender that has its answer must find
            // the command already waiting for the poll.
            if (!handler) {
                std::lock_guard lock(mutex);
                queued.push_back(command);
            }
            const unsigned char ack = c;
            (void)!send(client.Get(), &ack, 1, MSG_NOSIGNAL);
            client.Reset();
            if (handler) handler(command);
        }
    }
};

TitleHolder::TitleHolder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<TitleHolder> TitleHolder::Claim(const std::string& title, Handler handler, std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<TitleHolder> {
        if (error) *error = why;
        return nullptr;
    };
    const auto dir = TitleRegistryDir();
    if (dir.empty()) return fail("no private runtime folder");
    auto impl = std::make_unique<Impl>();
    impl->title = title;
    impl->handler = std::move(handler);
    const std::string stem = FileStem(title);
    impl->lock.Reset(open((dir / (stem + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!impl->lock.Valid()) return fail(std::string("lock file: ") + std::strerror(errno));
    if (flock(impl->lock.Get(), LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "held by another window" : std::string("lock: ") + std::strerror(errno));

    // Ours now: a socket left by a holder that died is stale.
    impl->socketPath = dir / (stem + ".sock");
    sockaddr_un addr;
    if (!SocketAddress(impl->socketPath, &addr)) return fail("runtime folder path too long");
    unlink(impl->socketPath.c_str());
    impl->listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listener.Valid() || bind(impl->listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(impl->listener.Get(), 8) != 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    impl->wakeRead.Reset(wake[0]);
    impl->wakeWrite.Reset(wake[1]);
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->Serve(); });
    return std::unique_ptr<TitleHolder>(new TitleHolder(std::move(impl)));
}

TitleHolder::~TitleHolder() {
    const char c = 0;
    (void)!write(impl_->wakeWrite.Get(), &c, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
    // The socket goes while the lock is still held, so a new holder never
    // loses its own socket to us.
    unlink(impl_->socketPath.c_str());
    impl_->listener.Reset();
    impl_->lock.Reset();
}

const std::string& TitleHolder::Title() const { return impl_->title; }

std::vector<WindowCommand> TitleHolder::TakeCommands() {
    std::lock_guard lock(impl_->mutex);
    std::vector<WindowCommand> out(impl_->queued.begin(), impl_->queued.end());
    impl_->queued.clear();
    return out;
}

bool WindowTitleExists(const std::string& title) {
    const auto dir = TitleRegistryDir();
    if (dir.empty()) return false;
    Fd lock(open((dir / (FileStem(title) + ".lock")).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.Valid()) return false;
    if (flock(lock.Get(), LOCK_SH | LOCK_NB) == 0) {
        flock(lock.Get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

bool SendWindowCommand(const std::string& title, WindowCommand command) {
    const auto dir = TitleRegistryDir();
    if (dir.empty()) return false;
    sockaddr_un addr;
    if (!SocketAddress(dir / (FileStem(title) + ".sock"), &addr)) return false;
    Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.Valid() || connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (!PeerIsUs(s.Get())) return false;
    const unsigned char c = static_cast<unsigned char>(command);
    if (send(s.Get(), &c, 1, MSG_NOSIGNAL) != 1) return false;
    unsigned char ack = 0;
    return WaitReadable(s.Get(), kAnswerTimeoutMs) && recv(s.Get(), &ack, 1, 0) == 1 && ack == c;
}
