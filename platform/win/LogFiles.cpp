#include "platform/win/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/PlatformSettings.h"
#include "platform/win/XWindows.h"

namespace fs = std::filesystem;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::vector<std::string> ListLogFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!EndsWithNoCase(name, ".txt") || name.size() == 4) continue;
        std::error_code e2;
        // A link counts by what it points to; deleting it removes only the link.
        if (!fs::is_regular_file(it->status(e2))) continue;
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

LogDeleteResult DeleteLogFile(const fs::path& folder, const std::string& name, std::string* detail) {
    if (!PlainName(name)) return LogDeleteResult::NotAPlainName;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (detail) *detail = std::strerror(errno);
        return errno == ENOENT ? LogDeleteResult::Missing : LogDeleteResult::Failed;
    }
    struct stat st {};
    LogDeleteResult result = LogDeleteResult::Deleted;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (detail) *detail = std::strerror(errno);
        result = errno == ENOENT ? LogDeleteResult::Missing : LogDeleteResult::Failed;
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        result = LogDeleteResult::NotAFile;
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
        // unlinkat without AT_REMOVEDIR never removes a directory, so an entry
        // swapped for one in the meantime stays.
        if (detail) *detail = std::strerror(errno);
        result = errno == ENOENT ? LogDeleteResult::Missing
                 : errno == EISDIR || errno == EPERM ? LogDeleteResult::NotAFile
                                                     : LogDeleteResult::Failed;
    }
    ::close(dir);
    return result;
}

std::optional<fs::path> FindFileNoCase(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / name, ec))) return folder / name;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (EqualNoCase(n, name) && (!found || n < found->filename().string())) found = it->path();
    }
    return found;
}

std::optional<bool> FolderIsEmpty(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    return it == fs::directory_iterator();
}

// ---- the viewer ----

bool TextViewer::Start(const fs::path& file, std::string* error) {
    auto argv = TextViewerCommand();
    argv.push_back(file.string());
    process_ = Process::Start(argv, error);
    file_ = file;
    return process_.has_value();
}

uint32_t TextViewer::FindWindow() const {
    if (file_.empty()) return 0;
    const std::string name = file_.filename().string();
    const std::vector<XTopWindow> windows = XTopLevelWindows();
    const pid_t pid = process_ && process_->Running() ? process_->Pid() : 0;
    auto pick = [&](auto&& matches) -> uint32_t {
        // A shown window before a minimised one.
        uint32_t hidden = 0;
        for (const XTopWindow& w : windows)
            if (matches(w)) {
                if (w.viewable) return w.id;
                if (!hidden) hidden = w.id;
            }
        return hidden;
    };
    if (pid)
        if (uint32_t w = pick([&](const XTopWindow& w) { return w.pid == pid && !w.title.empty(); })) return w;
    if (uint32_t w = pick([&](const XTopWindow& w) { return w.title.find(name) != std::string::npos; })) return w;
    return pick([&](const XTopWindow& w) {
        return w.command.size() > 1 && std::any_of(w.command.begin() + 1, w.command.end(), [&](const std::string& a) {
                   return a == file_.string() || fs::path(a).filename() == name;
               });
    });
}

bool TextViewer::Open() const {
    if (process_ && process_->Running()) return true;
    return FindWindow() != 0;
}

bool TextViewer::BringForward() const {
    const uint32_t w = FindWindow();
    return w && XBringToFront(w);
}
