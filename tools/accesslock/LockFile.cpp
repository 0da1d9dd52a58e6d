#include "tools/accesslock/LockFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The section name of a header line, or nullopt when the line is none.
std::optional<std::string> SectionName(const std::string& raw) {
    const std::string line = Trim(raw);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    return Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsLockKeyLine(const std::string& raw) {
    const std::string line = Trim(raw);
    if (line.empty() || line.front() == ';') return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = Trim(line.substr(0, eq));
    for (const char* name : kAccessLockValues)
        if (strcasecmp(key.c_str(), name) == 0) return true;
    return false;
}

bool ReadLines(const std::filesystem::path& file, std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return true;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// `secret`: the lines hold the lock's values.
bool WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines, bool secret,
                std::string* error) {
    std::error_code ec;
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::filesystem::create_directories(dir, ec);
    // Whoever may write the folder may swap the file: the hashes must sit in
    // a folder only its owner (or root) writes.
    struct stat ds {};
    if (secret && (::stat(dir.c_str(), &ds) != 0 || (ds.st_mode & (S_IWGRP | S_IWOTH)) ||
                   (ds.st_uid != ::geteuid() && ds.st_uid != 0))) {
        if (error) *error = "the folder " + dir.string() + " can be written by other users; put the lock's file in a folder only its owner writes";
        return false;
    }
    const std::filesystem::path temp = dir / (file.filename().string() + ".new" + std::to_string(::getpid()));
    // Made the owner's only before anything is written into it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = "cannot write " + temp.string();
        return false;
    }
    ::close(fd);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            if (error) *error = "cannot write " + temp.string();
            return false;
        }
        for (const std::string& l : lines) out << l << "\r\n";
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + temp.string();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        if (error) *error = "cannot replace " + file.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

// Drops the lock's lines from every section of the lock's key; the index
// of the first such section's header, or -1.
int DropLockLines(std::vector<std::string>& lines) {
    int first = -1;
    bool inside = false;
    std::vector<std::string> kept;
    for (const std::string& l : lines) {
        if (auto name = SectionName(l)) {
            inside = strcasecmp(name->c_str(), kAccessLockKey) == 0;
            if (inside && first < 0) first = int(kept.size());
        } else if (inside && IsLockKeyLine(l)) {
            continue;
        }
        kept.push_back(l);
    }
    lines = std::move(kept);
    return first;
}

}  // namespace

std::string LockPasswordProblem(const std::string& password) {
    if (password.empty()) return "the password is empty";
    if (password.size() > kMaxLockPassword)
        return "the password is longer than " + std::to_string(kMaxLockPassword) + " characters and could not be typed";
    for (char c : password)
        if (static_cast<unsigned char>(c) < 0x20) return "the password holds a control character";
    return {};
}

bool MakeAccessLockValues(const std::optional<std::string>& dataPassword,
                          const std::optional<std::string>& routePassword, PasswordHashCost cost,
                          AccessLockValues& out, std::string* error) {
    if (sodium_init() < 0) {
        if (error) *error = "the hash library cannot start";
        return false;
    }
    auto hashOf = [&](const std::optional<std::string>& password, std::string& hash) {
        hash.clear();
        if (!password) return true;
        const std::string problem = LockPasswordProblem(*password);
        if (!problem.empty()) {
            if (error) *error = problem;
            return false;
        }
        hash = HashAccessPassword(*password, cost);
        if (hash.empty() && error) *error = "the password cannot be hashed (out of memory?)";
        return !hash.empty();
    };
    AccessLockValues v;
    if (!hashOf(dataPassword, v.pw2) || !hashOf(routePassword, v.pw3)) return false;
    unsigned char token[8];
    randombytes_buf(token, sizeof token);
    static const char* kHex = "0123456789abcdef";
    for (unsigned char b : token) {
        v.pw1 += kHex[b >> 4];
        v.pw1 += kHex[b & 15];
    }
    v.pw4 = std::to_string(AccessCheckNumber(v.pw1, v.pw2, v.pw3));
    out = v;
    return true;
}

bool WriteAccessLock(const std::filesystem::path& registryFile, const AccessLockValues& values, std::string* error) {
    std::vector<std::string> lines;
    if (!ReadLines(registryFile, lines, error)) return false;
    int header = DropLockLines(lines);
    if (header < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back(std::string("[") + kAccessLockKey + "]");
        header = int(lines.size()) - 1;
    }
    const std::string* texts[4] = {&values.pw1, &values.pw2, &values.pw3, &values.pw4};
    std::vector<std::string> entries;
    for (int i = 0; i < 4; ++i) entries.push_back(std::string(kAccessLockValues[i]) + "=" + *texts[i]);
    lines.insert(lines.begin() + header + 1, entries.begin(), entries.end());
    return WriteLines(registryFile, lines, true, error);
}

bool RemoveAccessLock(const std::filesystem::path& registryFile, std::string* error) {
    std::vector<std::string> lines;
    if (!ReadLines(registryFile, lines, error)) return false;
    std::error_code ec;
    if (lines.empty() && !std::filesystem::exists(registryFile, ec)) return true;
    DropLockLines(lines);
    return WriteLines(registryFile, lines, false, error);
}

std::optional<std::string> Utf8ToLatin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            if (code < 0x80 || code > 0xFF) return std::nullopt;
            out += char(code);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}
