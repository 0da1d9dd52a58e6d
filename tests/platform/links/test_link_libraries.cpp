// The loader and the three link libraries: names, search folders, entries,
// the sequence-guarded shared values, and the instance link between two
// processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/links/LinkApi.h"
#include "platform/links/LinkLoader.h"
#include "platform/links/LinkShm.h"

extern char** environ;

namespace {

// Segments of this test process only (tests run in parallel), removed when
// it ends: a loaded library keeps its segment for the whole run.
class LinkNamespace : public ::testing::Environment {
public:
    void SetUp() override { setenv("QUILLMAP_LINK_NAMESPACE", ("qmtest-links-" + std::to_string(getpid())).c_str(), 1); }
    void TearDown() override {
        for (const char* lib : {"navlink", "placelnk", "viewlink"}) shm_unlink(linkshm::SegmentName(lib).c_str());
    }
};
const auto* const kNamespace = ::testing::AddGlobalTestEnvironment(new LinkNamespace);

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { SetLinkSearch(LinkSearch{{QM_LINK_LIBRARY_DIR}, false}); }
    void TearDown() override { SetLinkSearch(std::nullopt); }
    template <class Fn>
    Fn Get(void* m, const char* name) {
        return reinterpret_cast<Fn>(LinkEntry(m, name));
    }
};

TEST(LinkLoader, FileNames) {
    EXPECT_EQ(LinkLibraryFileName("NAVLINK.DLL"), "libnavlink.so");
    EXPECT_EQ(LinkLibraryFileName("PLACELNK.DLL"), "libplacelnk.so");
    EXPECT_EQ(LinkLibraryFileName("VIEWLINK.DLL"), "libviewlink.so");
    EXPECT_EQ(LinkLibraryFileName("Other"), "libother.so");
}

TEST_F(LinkTest, FoundInTheFolderAndMissingElsewhere) {
    void* m = LoadLinkLibrary("NAVLINK.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(LinkEntry(m, "_BLPutRx"), nullptr);
    EXPECT_NE(LinkEntry(m, "_DLGetRx"), nullptr);
    EXPECT_EQ(LinkEntry(m, "_NoSuchEntry"), nullptr);
    FreeLinkLibrary(m);
    const auto empty = std::filesystem::temp_directory_path() / ("qm-nolinks-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    SetLinkSearch(LinkSearch{{empty}, false});
    EXPECT_EQ(LoadLinkLibrary("NAVLINK.DLL"), nullptr);
    EXPECT_EQ(LoadLinkLibrary("NOSUCH.DLL"), nullptr);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(LinkEntry(nullptr, "_BLPutRx"), nullptr);
}

TEST_F(LinkTest, ViewLinkKeepsTheRecordPartsAndStatusWords) {
    void* m = LoadLinkLibrary("VIEWLINK.DLL");
    ASSERT_NE(m, nullptr);
    auto put = Get<TPutRecFn>(m, "_tPutRec");
    auto get = Get<TGetRecFn>(m, "_tGetRec");
    ASSERT_TRUE(put && get);
    unsigned char whole[124], part[124], back[124];
    for (int i = 0; i < 124; ++i) whole[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(put(whole, 124), 1);
    std::memset(part, 0xEE, sizeof part);
    ASSERT_EQ(put(part, 56), 1);  // only the leading part changes
    ASSERT_EQ(get(back, 124), 1);
    for (int i = 0; i < 124; ++i) ASSERT_EQ(back[i], i < 56 ? 0xEE : i + 1) << i;
    std::memset(back, 0, sizeof back);
    ASSERT_EQ(get(back, 32), 1);
    EXPECT_EQ(back[31], 0xEE);
    EXPECT_EQ(back[32], 0);
    const char* names[3][2] = {{"_tPutStatA", "_tGetStatA"}, {"_tPutStatB", "_tGetStatB"}, {"_tPutStatC", "_tGetStatC"}};
    for (int w = 0; w < 3; ++w) {
        auto ps = Get<TPutStatFn>(m, names[w][0]);
        ASSERT_TRUE(ps);
        ps(static_cast<unsigned short>(0x300 + w));
    }
    for (int w = 0; w < 3; ++w) EXPECT_EQ(Get<TGetStatFn>(m, names[w][1])(), 0x300 + w);
    // A companion attaching to the same segment sees the same values.
    auto* seg = linkshm::Attach<linkshm::ViewLinkSegment>("viewlink");
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->status[1].load(), 0x301);
    FreeLinkLibrary(m);
}

TEST_F(LinkTest, PlaceLinkCarriesTheMarkAndState) {
    void* m = LoadLinkLibrary("PLACELNK.DLL");
    ASSERT_NE(m, nullptr);
    auto* seg = linkshm::Attach<linkshm::PlaceLinkSegment>("placelnk");
    ASSERT_NE(seg, nullptr);
    int32_t lon = 1, lat = 1;
    auto getMark = Get<TGetMarkFn>(m, "_TGetMark");
    ASSERT_TRUE(getMark);
    getMark(&lon, &lat);
    EXPECT_EQ(lon, 0);
    EXPECT_EQ(lat, 0);
    const int32_t mark[2] = {6150000, 35400000};  // what the place-name program puts
    seg->mark.Write(mark, sizeof mark);
    seg->active = 2;
    getMark(&lon, &lat);
    EXPECT_EQ(lon, 6150000);
    EXPECT_EQ(lat, 35400000);
    EXPECT_EQ(Get<TGetActiveFn>(m, "_TGetActive")(), 2);
    Get<TPutLimitFn>(m, "_TPutLimit")(-10, -20, 30, 40, 1250000);
    int32_t limit[5];
    ASSERT_TRUE(seg->limit.Read(limit, sizeof limit));
    EXPECT_EQ(limit[0], -10);
    EXPECT_EQ(limit[3], 40);
    EXPECT_EQ(limit[4], 1250000);
    Get<TPutCursorFn>(m, "_TPut_Cursor")(7, 8);
    int32_t cursor[2];
    ASSERT_TRUE(seg->cursor.Read(cursor, sizeof cursor));
    EXPECT_EQ(cursor[0], 7);
    EXPECT_EQ(cursor[1], 8);
    Get<TPutActiveFn>(m, "_TPutActive")(3);
    EXPECT_EQ(seg->startRequest.load(), 3);
    FreeLinkLibrary(m);
}

TEST_F(LinkTest, ASegmentOfAnotherOwnerOrModeIsRefused) {
    const std::string name = linkshm::SegmentName("refused");
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);  // open to everyone: not ours to trust
    close(fd);
    EXPECT_EQ(linkshm::Attach<linkshm::ViewLinkSegment>("refused"), nullptr);
    shm_unlink(name.c_str());
}

TEST(SeqValue, ReadersNeverSeeHalfAWrite) {
    static linkshm::SeqValue<133> value{};  // zero: never written
    unsigned char out[133];
    uint32_t writes = 1;
    ASSERT_TRUE(value.Read(out, sizeof out, &writes));
    EXPECT_EQ(writes, 0u);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::atomic<uint32_t> written{0};
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread([&, w] {
            unsigned char in[133];
            // Keep writing until the reader has raced them long enough.
            for (int k = 0; k < 20000 || reads.load() < 2000; ++k) {
                std::memset(in, (k * 2 + w) % 256, sizeof in);
                value.Write(in, sizeof in);
                ++written;
            }
        });
    std::thread reader([&] {
        while (!done.load()) {
            unsigned char copy[133];
            if (!value.Read(copy, sizeof copy)) continue;
            ++reads;
            for (unsigned char c : copy)
                if (c != copy[0]) {
                    ++torn;
                    break;
                }
        }
    });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), 2000);
    ASSERT_TRUE(value.Read(out, sizeof out, &writes));
    EXPECT_EQ(writes, written.load());
}

int Spawn(const std::vector<std::string>& args, pid_t* pid) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SeqValue, AWriterThatDiedMidWriteIsOverriddenAndTheNextWriteReads) {
    static linkshm::SeqValue<16> value{};
    value.seq.store(7);  // a writer took the value and never gave it back
    unsigned char out[16];
    EXPECT_FALSE(value.Read(out, sizeof out));
    const unsigned char in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    value.Write(in, sizeof in);
    EXPECT_EQ(value.seq.load() % 2, 0u);
    uint32_t writes = 0;
    ASSERT_TRUE(value.Read(out, sizeof out, &writes));
    EXPECT_EQ(std::memcmp(out, in, sizeof in), 0);
    EXPECT_EQ(writes, 1u);
}

TEST_F(LinkTest, InstanceLinkBetweenTwoProcesses) {
    void* m = LoadLinkLibrary("NAVLINK.DLL");
    ASSERT_NE(m, nullptr);
    auto put = Get<BLPutRxFn>(m, "_BLPutRx");
    auto get = Get<DLGetRxFn>(m, "_DLGetRx");
    unsigned char block[125];
    // Nothing published yet, and a copy never reads its own block back.
    EXPECT_EQ(get(block), 0);
    std::memset(block, 77, sizeof block);
    put(5, block, sizeof block);
    EXPECT_EQ(get(block), 0);

    // The other copy waits for this copy's block.
    pid_t pid;
    ASSERT_EQ(Spawn({QM_NAVLINK_PEER, QM_LINK_LIBRARY_DIR, "expect", "77"}, &pid), 0);
    EXPECT_EQ(Wait(pid), 0);

    // The other copy publishes fast while this one reads: every block whole.
    ASSERT_EQ(Spawn({QM_NAVLINK_PEER, QM_LINK_LIBRARY_DIR, "publish", "200000"}, &pid), 0);
    int delivered = 0, torn = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!get(block)) continue;
        ++delivered;
        for (unsigned char c : block)
            if (c != block[0]) {
                ++torn;
                break;
            }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(delivered, 0);
    FreeLinkLibrary(m);
}

// The segment outlives the processes: a block left by a copy that has ended
// (hours ago, or a moment ago by a kill) is not a live position.
TEST_F(LinkTest, ABlockIsDeliveredOnlyWhileTheCopyThatPublishedItRuns) {
    void* m = LoadLinkLibrary("NAVLINK.DLL");
    ASSERT_NE(m, nullptr);
    auto get = Get<DLGetRxFn>(m, "_DLGetRx");
    unsigned char block[125];

    pid_t pid;
    ASSERT_EQ(Spawn({QM_NAVLINK_PEER, QM_LINK_LIBRARY_DIR, "hold", "42"}, &pid), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool delivered = false;
    while (!(delivered = get(block) == 1) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(delivered);
    EXPECT_EQ(block[0], 42);
    EXPECT_EQ(block[124], 42);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(get(block), 0);

    // A running process under the publisher's number is not the publisher
    // when it started at another time (a number used again).
    auto* segment = linkshm::Attach<linkshm::NavLinkSegment>("navlink");
    ASSERT_NE(segment, nullptr);
    unsigned char bytes[linkshm::kNavHeaderBytes + linkshm::kNavBlockBytes] = {};
    const int32_t parent = getppid();
    const uint64_t otherStart = 1;
    std::memcpy(bytes + 4, &parent, 4);
    std::memcpy(bytes + 8, &otherStart, 8);
    std::memset(bytes + linkshm::kNavHeaderBytes, 42, linkshm::kNavBlockBytes);
    segment->block.Write(bytes, sizeof bytes);
    EXPECT_EQ(get(block), 0);
    munmap(segment, sizeof *segment);
    FreeLinkLibrary(m);
}

}  // namespace
