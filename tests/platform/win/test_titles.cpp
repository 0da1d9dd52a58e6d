#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Process.h"
#include "platform/win/WindowTitles.h"
#include "tests/platform/win/HelperPath.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a registry folder of its own; children inherit it.
class TitlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        // Short: socket names are limited to 107 bytes.
        static int serial = 0;
        dir_ = fs::temp_directory_path() / ("qm-t" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }

    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static int RunHelper(const std::vector<std::string>& args) {
        std::vector<std::string> argv{WinTestHelper()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto p = Process::Start(argv);
        if (!p || !p->Wait(5000)) return -1;
        return p->ExitCode();
    }

    fs::path dir_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(TitlesTest, HolderInAnotherProcessIsFoundRefusesASecondAndObeys) {
    const fs::path out = dir_ / "holder.out";
    auto holder = Process::Start({WinTestHelper(), "hold", "Quillmap V", out.string()});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(WaitFor([&] { return Slurp(out) == "held\n"; })) << Slurp(out);

    EXPECT_TRUE(WindowTitleExists("Quillmap V"));
    EXPECT_FALSE(WindowTitleExists("Quillmap R")) << "another edition has another title";
    EXPECT_FALSE(WindowTitleExists("quillmap v")) << "titles match exactly";
    std::string why;
    EXPECT_EQ(TitleHolder::Claim("Quillmap V", {}, &why), nullptr);
    EXPECT_FALSE(why.empty());
    auto other = TitleHolder::Claim("Quillmap R");
    EXPECT_NE(other, nullptr);

    EXPECT_TRUE(SendWindowCommand("Quillmap V", WindowCommand::Front));
    EXPECT_TRUE(SendWindowCommand("Quillmap V", WindowCommand::Restore));
    ASSERT_TRUE(holder->Wait(5000));
    EXPECT_EQ(holder->ExitCode(), 0);
    EXPECT_EQ(Slurp(out), "held\nfront\nrestore\n");

    // The holder is gone: its title is free, and its socket no longer answers.
    EXPECT_FALSE(WindowTitleExists("Quillmap V"));
    EXPECT_FALSE(SendWindowCommand("Quillmap V", WindowCommand::Front));
    EXPECT_NE(TitleHolder::Claim("Quillmap V"), nullptr);
}

TEST_F(TitlesTest, HolderHereIsSeenAndCommandedFromAnotherProcess) {
    std::mutex m;
    std::vector<WindowCommand> got;
    auto holder = TitleHolder::Claim("Quillmap F", [&](WindowCommand c) {
        std::lock_guard lock(m);
        got.push_back(c);
    });
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Title(), "Quillmap F");
    EXPECT_EQ(RunHelper({"find", "Quillmap F"}), 0);
    EXPECT_EQ(RunHelper({"find", "Quillmap V"}), 1);
    EXPECT_EQ(RunHelper({"claim", "Quillmap F"}), 3);
    EXPECT_EQ(RunHelper({"send", "Quillmap F", "minimize"}), 0);
    EXPECT_EQ(RunHelper({"send", "Quillmap F", "restore"}), 0);
    EXPECT_EQ(RunHelper({"send", "Quillmap V", "restore"}), 1) << "nobody holds it";
    std::lock_guard lock(m);
    EXPECT_EQ(got, (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Restore}));
}

TEST_F(TitlesTest, ReleaseFreesTheTitleAndQueuedCommandsWaitForPolling) {
    {
        auto first = TitleHolder::Claim("Quillmap V");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(TitleHolder::Claim("Quillmap V"), nullptr) << "second holder in the same process";
        EXPECT_TRUE(SendWindowCommand("Quillmap V", WindowCommand::Minimize));
        EXPECT_TRUE(SendWindowCommand("Quillmap V", WindowCommand::Front));
        EXPECT_EQ(first->TakeCommands(), (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Front}));
        EXPECT_TRUE(first->TakeCommands().empty());
    }
    EXPECT_FALSE(WindowTitleExists("Quillmap V"));
    EXPECT_EQ(RunHelper({"claim", "Quillmap V"}), 0);
    // Long titles and titles with path characters stay inside the folder.
    const std::string odd = "../../" + std::string(200, 'x') + "/\\:*";
    auto h = TitleHolder::Claim(odd);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(WindowTitleExists(odd));
    EXPECT_FALSE(WindowTitleExists(odd + "y"));
    for (const auto& e : fs::directory_iterator(dir_ / "quillmap"))
        EXPECT_EQ(e.path().parent_path(), dir_ / "quillmap");
}

TEST_F(TitlesTest, RegistryFolderIsPrivate) {
    const fs::path reg = TitleRegistryDir();
    ASSERT_EQ(reg, dir_ / "quillmap");
    EXPECT_EQ(fs::status(reg).permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder opened up to others is closed again before use.
    fs::permissions(reg, fs::perms::all);
    EXPECT_EQ(TitleRegistryDir(), reg);
    EXPECT_EQ(fs::status(reg).permissions() & fs::perms::all, fs::perms::owner_all);
    // A link in its place is not followed.
    fs::remove_all(reg);
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", reg);
    EXPECT_TRUE(TitleRegistryDir().empty());
    EXPECT_EQ(TitleHolder::Claim("Quillmap V"), nullptr);
    EXPECT_FALSE(WindowTitleExists("Quillmap V"));
}

}  // namespace
