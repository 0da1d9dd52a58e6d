// quillmap-chartlist: scans a chart root and writes its catalogue "chrlist.bin".
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/chart/ChartList.h"
#include "platform/chart/Dictionary.h"

int main(int argc, char** argv) {
    const char* root = nullptr;
    const char* outDir = nullptr;
    const char* dictDir = QM_DEFAULT_DICTIONARY_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dictionary") == 0 && i + 1 < argc) dictDir = argv[++i];
        else if (!root) root = argv[i];
        else if (!outDir) outDir = argv[i];
        else root = nullptr, i = argc;
    }
    if (!root) {
        std::fprintf(stderr, "usage: quillmap-chartlist <chart root> [<catalogue folder>] [--dictionary <folder>]\n");
        return 2;
    }
    TCm93Dictionary dict("CM93Dictionary", dictDir);
    if (!dict.isLoaded()) return 1;
    ChartListBuild list = BuildChartList(ChartPath(root), dict);
    std::string error;
    if (!WriteChartList(list, ChartPath(outDir ? outDir : root), &error)) {
        std::fprintf(stderr, "quillmap-chartlist: %s\n", error.c_str());
        return 1;
    }
    int total = 0;
    for (const auto& l : list.levels) total += int(l.size());
    std::printf("chrlist.bin: %d charts, %d files skipped\n", total, list.skipped);
    return 0;
}
