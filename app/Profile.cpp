#include "app/Profile.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <strings.h>

namespace {

struct Entry {
    std::string key;
    std::string value;
};

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The entries of the first section named `section`; nothing when the file or
// the section is missing.
std::optional<std::vector<Entry>> ReadSection(const char* section, const char* file) {
    if (file == nullptr || section == nullptr) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<std::vector<Entry>> found;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = data.size();
        std::string_view line(data.data() + pos, end - pos);
        pos = end + 1;
        // A zero byte ends the line's text, as it would for the C string
        // the Windows reader works on.
        line = line.substr(0, line.find('\0'));
        const std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            if (found) break;  // the first section of that name is the one read
            const std::size_t close = t.find(']');
            const std::string name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inside = SameName(name, section);
            if (inside) found.emplace();
            continue;
        }
        if (!inside) continue;
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        Entry entry{Trim(std::string_view(t).substr(0, eq)), Trim(std::string_view(t).substr(eq + 1))};
        const std::string& v = entry.value;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            entry.value = v.substr(1, v.size() - 2);
        found->push_back(std::move(entry));
    }
    return found;
}

std::optional<std::string> Lookup(const char* section, const char* key, const char* file) {
    if (key == nullptr) return std::nullopt;
    auto entries = ReadSection(section, file);
    if (!entries) return std::nullopt;
    for (const auto& e : *entries)
        if (SameName(e.key, key)) return e.value;
    return std::nullopt;
}

std::size_t CopyOut(const std::string& value, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    const std::size_t n = std::min(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace

std::size_t ProfileString(const char* section, const char* key, const char* fallback, char* out,
                          std::size_t size, const char* file) {
    if (auto value = Lookup(section, key, file)) return CopyOut(*value, out, size);
    std::string def = fallback ? fallback : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();
    return CopyOut(def, out, size);
}

int ProfileInt(const char* section, const char* key, int fallback, const char* file) {
    auto value = Lookup(section, key, file);
    if (!value) return fallback;
    const char* p = value->c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Wraps like the 32-bit reader it stands for instead of overflowing.
    uint32_t n = 0;
    for (;; ++p) {
        const int c = static_cast<unsigned char>(*p);
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
        else break;
        n = n * uint32_t(base) + uint32_t(digit);
    }
    return int(negative ? 0u - n : n);
}

std::size_t ProfileKeyNames(const char* section, char* out, std::size_t size, const char* file) {
    if (out == nullptr || size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    std::string block;
    if (auto entries = ReadSection(section, file))
        for (const auto& e : *entries) {
            block += e.key;
            block.push_back('\0');
        }
    if (block.size() + 1 <= size) {
        std::memcpy(out, block.data(), block.size());
        out[block.size()] = '\0';
        if (block.empty() && size > 1) out[1] = '\0';
        return block.size();
    }
    // Too long: cut, and end the last (partial) name with two zeros.
    std::memcpy(out, block.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}
