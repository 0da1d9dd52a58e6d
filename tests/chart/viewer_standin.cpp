// A stand-in for the 3D viewer on the real view link library.
//   viewer_standin LIBDIR watch FILE   waits for a new point file (status A
//                                      bit 0x1), then prints the status
//                                      words, the record and what FILE holds
//   viewer_standin LIBDIR hold         holds the record (status C bit 0x2)
//                                      until a line arrives on its input
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/links/LinkApi.h"
#include "platform/links/LinkLoader.h"
#include "shared/ViewLink.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SetLinkSearch(LinkSearch{{argv[1]}, false});
    void* m = LoadLinkLibrary("VIEWLINK.DLL");
    if (!m) return 3;
    auto getRec = reinterpret_cast<TGetRecFn>(LinkEntry(m, "_tGetRec"));
    auto getA = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatA"));
    auto getB = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatB"));
    auto getC = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatC"));
    auto putC = reinterpret_cast<TPutStatFn>(LinkEntry(m, "_tPutStatC"));
    if (!getRec || !getA || !getB || !getC || !putC) return 4;
    const std::string mode = argv[2];
    if (mode == "hold") {
        putC(static_cast<unsigned short>(getC() | kViewCViewerHolds));
        std::printf("holding\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 5;
        putC(static_cast<unsigned short>(getC() & ~kViewCViewerHolds));
        std::printf("released\n");
        return 0;
    }
    if (mode != "watch" || argc != 4) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(getA() & kViewANewClip)) {
        if (std::chrono::steady_clock::now() > until) return 6;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ViewLinkRecord r{};
    getRec(&r, kViewRecordWhole);
    std::ifstream in(argv[3], std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    long lines = 0;
    for (char c : file) lines += c == '\n';
    std::printf("A=%u B=%u width=%d height=%d area=%d sent=%d flags=%u bytes=%zu lines=%ld\n", unsigned(getA()),
                unsigned(getB()), int(r.viewWidth), int(r.viewHeight), int(r.areaWidth), int(r.parametersSent),
                unsigned(r.flags), file.size(), lines);
    return 0;
}
