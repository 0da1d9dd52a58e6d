#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A temporary file beside the target, filled by `fill`, then renamed over it.
template <class Fill>
bool ReplaceWith(const fs::path& target, Fill fill) {
    fs::path folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = fill(fd) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(name.data(), target, ec);
        ok = !ec && SyncFolder(folder);
    }
    if (!ok) fs::remove(name.data(), ec);
    return ok;
}

}  // namespace

std::optional<uint64_t> FolderFreeSpace(const fs::path& folder) {
    std::error_code ec;
    fs::space_info s = fs::space(folder, ec);
    if (ec) return std::nullopt;
    return static_cast<uint64_t>(s.available);
}

std::optional<std::time_t> FileModificationTime(const fs::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

bool WriteFileReplacing(const fs::path& target, std::string_view bytes) {
    return ReplaceWith(target, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool CopyFileReplacing(const fs::path& source, const fs::path& target) {
    if (SameFile(source, target)) return false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = ReplaceWith(target, [&](int fd) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) return false;
        }
    });
    ::close(in);
    return ok;
}

bool AppendDurably(const fs::path& file, std::string_view bytes) {
    bool created = true;
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (created) SyncFolder(file.parent_path());
    return ok;
}
