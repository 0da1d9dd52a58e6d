/*
 * Starts real child processes, mostly a small helper program, and checks what Process reports
 * about them: exit codes, waiting, termination, failed starts and the descriptors a child
 * inherits. Command lines are split into arguments and run without a shell. ShellCommandsTest
 * builds on the same fixture and points the start directory at a scratch directory, where each
 * test writes the platform.ini that names the commands for opening text and shutting down. PATH
 * lookup is checked last.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Paths.h"
#include "platform/win/Process.h"
#include "tests/platform/win/HelperPath.h"

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs that share the temp directory apart.
        dir_ = fs::temp_directory_path() / ("qm-process-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ProcessTest, ExitCodesAndWaiting) {
    // The third case ends by a signal instead of an exit: the shell sends itself SIGTERM, number
    // 15, which is reported as 128 + 15 = 143.
    const struct {
        std::vector<std::string> argv;
        int code;
    } cases[] = {
        {{WinTestHelper(), "exit", "0"}, 0},
        {{WinTestHelper(), "exit", "7"}, 7},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        std::string error;
        auto p = Process::Start(c.argv, &error);
        ASSERT_TRUE(p) << error;
        EXPECT_TRUE(p->Wait(5000));
        EXPECT_FALSE(p->Running());
        EXPECT_EQ(p->ExitCode(), c.code);
        // Terminating a process that has ended returns false and must leave the exit code as it
        // was, hence the second look at ExitCode().
        EXPECT_FALSE(p->Terminate()) << "already ended";
        EXPECT_EQ(p->ExitCode(), c.code);
    }
}

TEST_F(ProcessTest, RunningProcessIsStillActiveUntilTerminated) {
    auto p = Process::Start({WinTestHelper(), "sleep", "10000"});
    ASSERT_TRUE(p);
    EXPECT_GT(p->Pid(), 0);
    EXPECT_TRUE(p->Running());
    EXPECT_EQ(p->ExitCode(), kStillActive);
    // The helper sleeps far longer than this wait, so the false comes from the time limit and the
    // process keeps running.
    EXPECT_FALSE(p->Wait(30));
    const Process copy = *p;  // copies speak of the same process
    // Ended through the copy, yet the original must see it at once: Running() is false without
    // another wait, and the exit code is the 1 passed here, not a code made from a signal.
    EXPECT_TRUE(copy.Terminate(1));
    EXPECT_FALSE(p->Running());
    EXPECT_EQ(p->ExitCode(), 1);
    EXPECT_TRUE(p->Wait(0));
}

TEST_F(ProcessTest, FailedStartsAreReported) {
    const fs::path plain = dir_ / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    // This file carries the execute bit, so a check of permissions alone passes. The failure
    // appears only when exec looks for the interpreter, and it still has to come back to the
    // caller as a failed start with an error text.
    const fs::path badInterpreter = dir_ / "bad-interpreter";
    std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n";
    fs::permissions(badInterpreter, fs::perms::owner_all);

    const struct {
        const char* name;
        std::vector<std::string> argv;
    } cases[] = {
        {"empty", {}},
        {"not on PATH", {"quillmap-no-such-program-xyz"}},
        {"missing path", {(dir_ / "missing").string()}},
        {"not executable", {plain.string()}},
        {"directory", {dir_.string()}},
        {"exec fails in the child", {badInterpreter.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Process::Start(c.argv, &error));
        EXPECT_FALSE(error.empty());
    }
    // A line of blanks splits into no words, which leaves no program to start.
    EXPECT_FALSE(Process::StartCommandLine("   "));
}

TEST_F(ProcessTest, CommandLinesAreSplitNeverInterpreted) {
    // Had a shell read this name, the ';' would end the command and `touch pwned` would create a
    // second file in the current directory. The test therefore looks for both the full name and
    // the absence of "pwned".
    const fs::path out = dir_ / "out file;touch pwned";
    // Quoted, the name with blanks and a ';' is one argument to the program.
    auto p = Process::StartCommandLine("\"" + WinTestHelper() + "\" fds \"" + out.string() + "\"");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_EQ(p->ExitCode(), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ProcessTest, WindowsStyleProgramPathsAreFoundThroughTheirDrive) {
    // "C:" is the root here, so C:\...\helper is the helper itself.
    std::string windows = "C:" + WinTestHelper();
    for (char& c : windows)
        if (c == '/') c = '\\';
    auto p = Process::StartCommandLine(windows + " exit 5");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_EQ(p->ExitCode(), 5);
    std::string error;
    // The error must name the translated path, drive removed and slashes turned, which shows that
    // the lookup used the converted name.
    EXPECT_FALSE(Process::StartCommandLine("C:\\zavaruza\\vdf5\\dfrun.exe c:\\x.vd5", &error));
    EXPECT_NE(error.find("/zavaruza/vdf5/dfrun.exe"), std::string::npos) << error;
}

TEST_F(ProcessTest, ChildGetsOnlyTheStandardDescriptors) {
    // A descriptor of ours without close-on-exec must not leak.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    const fs::path out = dir_ / "fds";
    auto p = Process::Start({WinTestHelper(), "fds", out.string()});
    // Closed only after the start, so the descriptor was open in this process at the moment the
    // child was created.
    close(leaky);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Wait(5000));
    std::ifstream in(out);
    std::vector<std::string> fds;
    // The helper writes one descriptor per line, so three lines holding 0, 1 and 2 mean nothing
    // else was inherited.
    for (std::string line; std::getline(in, line);) fds.push_back(line);
    EXPECT_EQ(fds.size(), 3u);
    for (const auto& fd : fds) EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2") << fd;
}

TEST_F(ProcessTest, HandlesAreSafeAcrossThreads) {
    auto p = Process::Start({WinTestHelper(), "sleep", "50"});
    ASSERT_TRUE(p);
    std::vector<std::thread> threads;
    // Four threads poll Running() while the main thread waits on the same process. Whichever call
    // notices the end first, the others must stop too, and the exit code 0 must still be readable
    // after the joins.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            while (p->Running()) std::this_thread::yield();
        });
    EXPECT_TRUE(p->Wait(5000));
    for (auto& t : threads) t.join();
    EXPECT_EQ(p->ExitCode(), 0);
}

class ShellCommandsTest : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        // The old start directory is kept before it is replaced, and TearDown puts it back before
        // the base class deletes the scratch directory, so the setting never outlives its target.
        saved_ = StartDir();
        SetStartDir(dir_);
    }
    void TearDown() override {
        SetStartDir(saved_);
        ProcessTest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it. Each call replaces the earlier contents.
    void WriteIni(const std::string& text) { std::ofstream(dir_ / "platform.ini") << text; }
    // Quoted so that a helper path with blanks remains one word when the configured command is
    // split.
    std::string Helper() const { return "\"" + WinTestHelper() + "\""; }
    fs::path saved_;
};

TEST_F(ShellCommandsTest, TextFilesOpenWithTheConfiguredCommand) {
    const fs::path file = dir_ / "pos log.txt";
    WriteIni("[Commands]\nOpenText=" + Helper() + " touch --view\n");
    ASSERT_TRUE(OpenTextFileForNavigator(file.string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string line;
    // The call can return before the helper has written, so the first line is polled for until it
    // appears or 5 seconds pass. The file does not exist beforehand, and `line` stays empty until
    // then.
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::getline(in, line);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(line, "--view") << "the file is one last argument, blanks and all";
    WriteIni("[Commands]\nOpenText=quillmap-no-such-viewer\n");
    std::string error;
    EXPECT_FALSE(OpenTextFileForNavigator(file.string(), &error));
    EXPECT_NE(error.find("quillmap-no-such-viewer"), std::string::npos);
}

TEST_F(ShellCommandsTest, ShutdownAnswersAsItsCommandDoes) {
    const struct {
        const char* name;
        std::string ini;
        ShutdownResult want;
    } cases[] = {
        {"none configured", "", ShutdownResult::NotConfigured},
        {"empty command", "[Commands]\nShutdown=\n", ShutdownResult::NotConfigured},
        {"accepted", "[Commands]\nShutdown=" + Helper() + " exit 0\n", ShutdownResult::Accepted},
        {"refused", "[Commands]\nShutdown=" + Helper() + " exit 1\n", ShutdownResult::Refused},
        {"missing program", "[Commands]\nShutdown=quillmap-no-such-poweroff\n", ShutdownResult::Refused},
        {"no answer", "[Commands]\nShutdown=" + Helper() + " sleep 400\n", ShutdownResult::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        std::string detail;
        // "sleep 400" outlasts the limit of 200 given here, so a command that does not finish in
        // time counts as refused. `detail` stays empty only for an accepted request.
        EXPECT_EQ(RequestShutdown(&detail, 200), c.want);
        EXPECT_EQ(detail.empty(), c.want == ShutdownResult::Accepted) << detail;
    }
}

TEST(FindOnPathTest, SearchesPathForBareNames) {
    EXPECT_EQ(fs::path(FindOnPath("sh")).filename(), "sh");
    EXPECT_TRUE(fs::path(FindOnPath("sh")).is_absolute());
    // A name that contains a slash comes back unchanged, whereas a bare name that is not found
    // gives an empty string.
    EXPECT_EQ(FindOnPath("/bin/sh"), "/bin/sh");
    EXPECT_EQ(FindOnPath("quillmap-no-such-program-xyz"), "");
    EXPECT_EQ(FindOnPath(""), "");
}

}  // namespace
