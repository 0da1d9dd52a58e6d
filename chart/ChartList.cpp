#include "chart/ChartList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <numbers>

#include "platform/chart/Dictionary.h"

namespace {
void Clear(ChartList& list) {
    for (auto& c : list.count) c = 0;
    list.entries.reset();
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

int ReadChartList(const char* folder, ChartList& list) {
    Clear(list);
    if (!folder || std::strlen(folder) > 260) return 0;
    const std::filesystem::path path = ChartPath(folder, "chrlist.bin");
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return 0;
    unsigned char head[12];
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) return 0;
    int16_t counts[6];
    long total = 0;
    for (int i = 0; i < 6; ++i) {
        counts[i] = int16_t(uint16_t(head[2 * i] | (head[2 * i + 1] << 8)));
        if (counts[i] < 0) return 0;
        total += counts[i];
    }
    if (total == 0) return 0;
    // The file must hold every entry its counts announce.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size < 12 + uint64_t(total) * sizeof(ChartListEntry)) return 0;
    std::unique_ptr<ChartListEntry[]> buf(new (std::nothrow) ChartListEntry[size_t(total)]);
    if (!buf) return 0;
    if (std::fread(buf.get(), sizeof(ChartListEntry), size_t(total), f.get()) != size_t(total)) return 0;
    for (long i = 0; i < total; ++i) buf[i].name[sizeof buf[i].name - 1] = '\0';
    for (int i = 0; i < 6; ++i) list.count[i] = counts[i];
    list.entries = std::move(buf);
    return 1;
}

int GetChartListEntry(const ChartList& list, int level, int index, ChartListEntry& out) {
    if (level > 5 || level < 0 || !list.entries) return 0;
    int place = 0;
    for (int i = 0; i < level; ++i) place += list.count[i];
    if (index < 0 || index >= list.count[level]) return 0;
    std::memcpy(&out, &list.entries[size_t(place + index)], sizeof out);
    return 1;
}

void FreeChartList(ChartList& list) { list.entries.reset(); }

double ChartListLongitude(int32_t x) { return x * 1.5677942451917318e-07 * 57.295779; }
double ChartListLatitude(int32_t y) {
    return 57.295779 * (2 * std::atan(std::exp(y * 1.5677942451917318e-07)) - std::numbers::pi / 2);
}
