#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/Files.h"

namespace fs = std::filesystem;

namespace {

class DurableAppend : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm_durable_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST_F(DurableAppend, AppendCreatesThenAddsBytesAsTheyAre) {
    const fs::path f = dir_ / "240710.txt";
    ASSERT_TRUE(AppendDurably(f, "one\xB0\n"));
    ASSERT_TRUE(AppendDurably(f, std::string("two\0x\n", 6)));
    EXPECT_EQ(Read(f), std::string("one\xB0\ntwo\0x\n", 11));
    EXPECT_FALSE(AppendDurably(dir_ / "missing" / "a.txt", "x\n"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
