#include "platform/win/Profile.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

struct Entry {
    std::string key;
    std::string value;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
};

// Profiles are small; anything beyond this is not a profile and is read only
// up to here.
constexpr std::size_t kMaxProfileBytes = 16u << 20;

std::string_view Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<Section> Load(const char* file) {
    std::vector<Section> sections;
    if (file == nullptr) return sections;
    std::ifstream in(file, std::ios::binary);
    if (!in) return sections;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length <= 0) return sections;  // empty, or not a regular file
    std::string data(std::min<std::size_t>(std::size_t(length), kMaxProfileBytes), '\0');
    in.read(data.data(), std::streamsize(data.size()));
    data.resize(std::size_t(in.gcount()));

    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = data.size();
        std::string_view line(data.data() + pos, end - pos);
        pos = end + 1;
        line = line.substr(0, line.find('\0'));
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            sections.push_back(Section{std::string(name), {}});
            continue;
        }
        if (sections.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        sections.back().entries.push_back(Entry{std::string(Trim(line.substr(0, eq))), std::string(value)});
    }
    return sections;
}

const Section* FindSection(const std::vector<Section>& sections, std::string_view name) {
    for (const auto& s : sections)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const Entry* FindKey(const Section& section, std::string_view key) {
    for (const auto& e : section.entries)
        if (SameName(e.key, key)) return &e;
    return nullptr;
}

std::size_t CopyValue(std::string_view value, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    const std::size_t n = std::min(value.size(), size - 1);
    if (n > 0) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

// A block of zero-ended names, ended by a second zero.
std::size_t CopyNames(const std::vector<std::string>& names, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    std::string block;
    for (const auto& n : names) {
        block += n;
        block.push_back('\0');
    }
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    if (block.size() + 1 <= size) {
        std::memcpy(out, block.data(), block.size());
        out[block.size()] = '\0';
        if (block.empty()) out[1] = '\0';
        return block.size();
    }
    std::memcpy(out, block.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

}  // namespace

std::size_t GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* out,
                                     std::size_t size, const char* file) {
    const auto sections = Load(file);
    if (section == nullptr) {
        std::vector<std::string> names;
        for (const auto& s : sections) names.push_back(s.name);
        return CopyNames(names, out, size);
    }
    const Section* s = FindSection(sections, section);
    if (key == nullptr) {
        std::vector<std::string> names;
        if (s)
            for (const auto& e : s->entries) names.push_back(e.key);
        return CopyNames(names, out, size);
    }
    if (s)
        if (const Entry* e = FindKey(*s, key)) return CopyValue(e->value, out, size);
    std::string_view def = fallback ? std::string_view(fallback) : std::string_view();
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    return CopyValue(def, out, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file) {
    if (section == nullptr || key == nullptr) return fallback;
    const auto value = ProfileValue(section, key, file ? file : "");
    if (!value) return fallback;
    const char* p = value->c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        base = 16;
        p += 2;
    }
    uint32_t n = 0;
    for (;; ++p) {
        const int c = static_cast<unsigned char>(*p);
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && std::isxdigit(c)) digit = unsigned(std::tolower(c) - 'a' + 10);
        else break;
        n = n * base + digit;
    }
    return int(negative ? 0u - n : n);
}

std::optional<std::string> ProfileValue(const std::string& section, const std::string& key,
                                        const std::string& file) {
    const auto sections = Load(file.c_str());
    if (const Section* s = FindSection(sections, section))
        if (const Entry* e = FindKey(*s, key)) return e->value;
    return std::nullopt;
}

std::vector<std::string> ProfileKeyNames(const std::string& section, const std::string& file) {
    std::vector<std::string> names;
    const auto sections = Load(file.c_str());
    if (const Section* s = FindSection(sections, section))
        for (const auto& e : s->entries) names.push_back(e.key);
    return names;
}
