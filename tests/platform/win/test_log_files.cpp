// The log folder as the navigator meets it: which entries are listed, what a
// delete may remove (never a directory, never what a link points to, never
// anything outside the folder), names matched as Windows matches them, and
// the text viewer followed by its process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win/LogFiles.h"
#include "platform/win/Paths.h"

namespace fs = std::filesystem;

namespace {

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("qm_logs_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        log_ = root_ / "log";
        outside_ = root_ / "outside";
        fs::create_directories(log_);
        fs::create_directories(outside_);
        saved_ = StartDir();
        SetStartDir(root_);
    }
    void TearDown() override {
        SetStartDir(saved_);
        fs::remove_all(root_);
    }
    static void Write(const fs::path& p, const std::string& text = "250101 1200  59\n") { std::ofstream(p) << text; }

    fs::path root_, log_, outside_, saved_;
};

TEST_F(LogFilesTest, ListsTheTextFilesAndLinksToFilesInNameOrder) {
    Write(log_ / "250102.txt");
    Write(log_ / "250101.txt");
    Write(log_ / "ROUTE.TXT");
    Write(log_ / "notes.doc");
    Write(log_ / ".txt");
    fs::create_directory(log_ / "250103.txt");
    Write(outside_ / "secret.txt");
    fs::create_symlink(outside_ / "secret.txt", log_ / "linked.txt");
    fs::create_symlink(outside_, log_ / "folder.txt");
    fs::create_symlink(outside_ / "gone.txt", log_ / "dangling.txt");
    EXPECT_EQ(ListLogFiles(log_), (std::vector<std::string>{"250101.txt", "250102.txt", "ROUTE.TXT", "linked.txt"}));
    EXPECT_TRUE(ListLogFiles(root_ / "nowhere").empty());
}

TEST_F(LogFilesTest, ADeleteRemovesOnlyAFileOrALinkInTheFolder) {
    Write(outside_ / "secret.txt");
    Write(log_ / "250101.txt");
    fs::create_directory(log_ / "250103.txt");
    Write(log_ / "250103.txt" / "inner.txt");
    fs::create_symlink(outside_ / "secret.txt", log_ / "linked.txt");
    fs::create_symlink(outside_, log_ / "folder.txt");
    struct Case {
        std::string name;
        LogDeleteResult result;
    };
    const Case cases[] = {
        {"", LogDeleteResult::NotAPlainName},
        {".", LogDeleteResult::NotAPlainName},
        {"..", LogDeleteResult::NotAPlainName},
        {"../outside/secret.txt", LogDeleteResult::NotAPlainName},
        {"..\\outside\\secret.txt", LogDeleteResult::NotAPlainName},
        {"/etc/hostname", LogDeleteResult::NotAPlainName},
        {std::string("250101.txt\0x", 12), LogDeleteResult::NotAPlainName},
        {"250103.txt", LogDeleteResult::NotAFile},
        {"250102.txt", LogDeleteResult::Missing},
        {"linked.txt", LogDeleteResult::Deleted},
        {"folder.txt", LogDeleteResult::Deleted},
        {"250101.txt", LogDeleteResult::Deleted},
        {"250101.txt", LogDeleteResult::Missing},
    };
    for (const Case& c : cases) EXPECT_EQ(DeleteLogFile(log_, c.name), c.result) << "'" << c.name << "'";
    EXPECT_TRUE(fs::exists(outside_ / "secret.txt")) << "a link's target stays";
    EXPECT_TRUE(fs::is_directory(outside_));
    EXPECT_TRUE(fs::exists(log_ / "250103.txt" / "inner.txt")) << "a directory named like a log stays whole";
    EXPECT_FALSE(fs::exists(fs::symlink_status(log_ / "linked.txt")));
    EXPECT_EQ(DeleteLogFile(root_ / "nowhere", "250101.txt"), LogDeleteResult::Missing);
}

TEST_F(LogFilesTest, NamesOfADriveFolderMatchWithoutCase) {
    fs::path drive = root_ / "diskette";
    EXPECT_FALSE(FolderIsEmpty(drive).has_value()) << "no folder";
    EXPECT_FALSE(FindFileNoCase(drive, "duruvi.txt"));
    fs::create_directory(drive);
    EXPECT_EQ(FolderIsEmpty(drive), true);
    Write(drive / "DURUVI.TXT");
    EXPECT_EQ(FolderIsEmpty(drive), false);
    EXPECT_EQ(FindFileNoCase(drive, "duruvi.txt"), drive / "DURUVI.TXT");
    Write(drive / "duruvi.txt");
    EXPECT_EQ(FindFileNoCase(drive, "duruvi.txt"), drive / "duruvi.txt") << "the exact name first";
    EXPECT_FALSE(FindFileNoCase(drive, "quilh.lst"));
}

TEST_F(LogFilesTest, TheViewerIsFollowedByItsProcess) {
    // A viewer that stays until it is ended, and records what it was given.
    const fs::path viewer = root_ / "viewer.sh";
    std::ofstream(viewer) << "#!/bin/sh\necho \"$@\" > \"" << (root_ / "args").string() << "\"\nexec sleep 30\n";
    fs::permissions(viewer, fs::perms::owner_all);
    std::ofstream(root_ / "platform.ini") << "[Commands]\nOpenText=\"" << viewer.string() << "\" --plain\n";
    Write(log_ / "250101.txt");

    TextViewer v;
    EXPECT_FALSE(v.Open());
    ASSERT_TRUE(v.Start(log_ / "250101.txt"));
    EXPECT_TRUE(v.Open());
    std::string args;
    for (int i = 0; i < 200 && args.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(root_ / "args");
        std::getline(in, args);
    }
    EXPECT_EQ(args, "--plain " + (log_ / "250101.txt").string()) << "the file is the last argument";
    ::kill(v.Pid(), SIGTERM);
    for (int i = 0; i < 250 && v.Open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(v.Open());

    std::ofstream(root_ / "platform.ini") << "[Commands]\nOpenText=/no/such/viewer\n";
    TextViewer missing;
    std::string error;
    EXPECT_FALSE(missing.Start(log_ / "250101.txt", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(missing.Open());
}

}  // namespace
