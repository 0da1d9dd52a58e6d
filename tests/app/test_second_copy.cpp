#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ConfigFixture.h"
#include "platform/win/Process.h"
#include "platform/win/WindowTitles.h"

namespace {

// A running program in this start folder, and this test as the copy that
// starts after it.
class SecondCopyTest : public StartFolderTest {
protected:
    void SetUp() override {
        StartFolderTest::SetUp();  // its title registry is shared with the child
        suffix_ = std::to_string(getpid() % 10000);
    }
    void TearDown() override {
        if (child_) child_->Terminate();
        StartFolderTest::TearDown();
    }
    void WriteEdition(char letter) {
        WriteIni(std::string("[DIRECTORY]\nCM93ROOT=charts\n[LICENSE]\nAsWindow=1\nWndSuffix=") + letter + suffix_ +
                 "\n");
    }
    std::string Title(char letter) const { return std::string("Quillmap ") + letter + suffix_; }

    std::optional<Process> child_;
    std::string suffix_;
};

TEST_F(SecondCopyTest, SameEditionIsRefusedAnotherEditionStarts) {
    WriteEdition('V');
    std::string error;
    child_ = Process::Start({std::string(QM_BINARY_DIR) + "/tests/app/qm_app_holder"}, &error);
    ASSERT_TRUE(child_) << error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WindowTitleExists(Title('V')) && child_->Running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(WindowTitleExists(Title('V'))) << "the first copy never showed its window";

    {
        MessageBoxSink boxes;
        EXPECT_FALSE(ReadConfiguration());
        const auto calls = boxes.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, "is active");
        EXPECT_EQ(calls[0].caption, Title('V'));
        EXPECT_EQ(calls[0].flags, unsigned(MB_TASKMODAL | MB_ICONEXCLAMATION));
        EXPECT_TRUE(opened_.empty());  // refused before any port
    }

    WriteEdition('R');
    ResetGlobals();
    MessageBoxSink boxes;
    EXPECT_TRUE(ReadConfiguration());
    EXPECT_STREQ(gWindowTitle, Title('R').c_str());
    EXPECT_TRUE(OnlyLinkBoxes(boxes));

    // The first copy runs on until it is ended.
    EXPECT_TRUE(child_->Running());
}

}  // namespace
