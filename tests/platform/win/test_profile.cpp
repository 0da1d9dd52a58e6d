/*
 * Pins down how INI files are read through the Windows-style profile calls and through
 * ProfileValue and ProfileKeyNames. Fixtures are written byte for byte into a scratch directory
 * and then read back with different buffer sizes, fallbacks and name spellings. The tables fix
 * trimming, quoting, duplicates, number parsing and cut results, while guard bytes behind the
 * buffer catch overruns. The last test feeds in damaged, missing and zero-laden files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/win/Profile.h"

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-profile-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps line ends and zero bytes exactly as given. Callers hold the returned path
    // in a variable because the profile calls take its c_str().
    std::string Write(const std::string& name, const std::string& bytes) {
        const auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path dir_;
};

// Mixes CRLF and LF line ends on purpose. DIRECTORY appears twice in different case and Dup twice
// within one section, so that the tests can tell which one is read.
const char* const kConfig =
    "; comment line = ignored\r\n"
    "orphan=before any section\r\n"
    "[DIRECTORY]\r\n"
    "CM93ROOT = C:\\charts\\ \r\n"
    "Empty=\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "HalfQuote=\"open\r\n"
    "Inline=abc ; not a comment\r\n"
    "no equals sign here\r\n"
    "  ;Commented=1\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "[ vessel ]\n"
    "Stem=-3\n"
    "Plus=+12\n"
    "Hex=0x1F\n"
    "Word=abc\n"
    "Lead=  42xyz\n"
    "Big=4294967295\n"
    "Zero0x=0x\n"
    "[directory]\n"
    "CM93ROOT=second section is never read\n"
    "Other=hidden\n";

struct StringCase {
    const char* name;
    const char* section;
    const char* key;
    const char* fallback;
    // The size told to the call, terminator included. `count` is the expected return value,
    // without the terminator.
    std::size_t size;
    const char* want;
    std::size_t count;
};

TEST_F(ProfileTest, StringReadsFollowTheProfileRules) {
    const std::string file = Write("a.ini", kConfig);
    const StringCase cases[] = {
        {"trimmed value", "DIRECTORY", "CM93ROOT", "", 256, "C:\\charts\\", 10},
        {"names without case", "directory", "cm93root", "", 256, "C:\\charts\\", 10},
        {"cut to buffer", "DIRECTORY", "CM93ROOT", "", 5, "C:\\c", 4},
        {"buffer of one", "DIRECTORY", "CM93ROOT", "", 1, "", 0},
        {"empty value is not the default", "DIRECTORY", "Empty", "dflt", 256, "", 0},
        {"missing key gives default", "DIRECTORY", "Missing", "dflt", 256, "dflt", 4},
        {"default loses trailing blanks", "DIRECTORY", "Missing", "V  ", 256, "V", 1},
        {"default cut to buffer", "DIRECTORY", "Missing", "CM93ATTR.DIC", 5, "CM93", 4},
        {"null default", "DIRECTORY", "Missing", nullptr, 256, "", 0},
        {"missing section", "LICENSE", "WndSuffix", "V", 9, "V", 1},
        {"quotes taken off", "DIRECTORY", "Quoted", "", 256, "  padded  ", 10},
        {"single quotes taken off", "DIRECTORY", "Single", "", 256, "x", 1},
        {"unpaired quote kept", "DIRECTORY", "HalfQuote", "", 256, "\"open", 5},
        {"semicolon inside value kept", "DIRECTORY", "Inline", "", 256, "abc ; not a comment", 19},
        {"line without equals is no key", "DIRECTORY", "no equals sign here", "d", 256, "d", 1},
        {"commented key is missing", "DIRECTORY", ";Commented", "d", 256, "d", 1},
        {"first key of a name wins", "DIRECTORY", "DUP", "", 256, "first", 5},
        {"second section of a name unread", "DIRECTORY", "Other", "d", 256, "d", 1},
        {"key before first section unread", "", "orphan", "d", 256, "d", 1},
        {"section name trimmed", "VESSEL", "Stem", "", 16, "-3", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[300];
        // Filled with a marker so that the byte at index `size` shows any write past the end. 300
        // bytes leave room for that index even at the largest size, 256.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.fallback, buf, c.size, file.c_str()), c.count);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
    }
}

TEST_F(ProfileTest, IntegersKeepTheirSign) {
    const std::string file = Write("a.ini", kConfig);
    // The fallback is for missing keys only: "abc" and a bare "0x" are present and read as 0.
    // "42xyz" stops at the first non-digit and gives 42. 4294967295 has all 32 bits set and comes
    // out as -1, while 0x1F gives 16 + 15 = 31.
    const struct {
        const char* key;
        int fallback;
        int want;
    } cases[] = {
        {"Stem", 7, -3},  {"Plus", 7, 12},     {"Hex", 7, 31},   {"Word", 7, 0},   {"Lead", 7, 42},
        {"Big", 7, -1},   {"Zero0x", 7, 0},    {"Missing", 7, 7}, {"Missing", -5, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt("Vessel", c.key, c.fallback, file.c_str()), c.want);
    }
    // A key with an empty value exists, so the result is 0 and not the fallback 9.
    EXPECT_EQ(GetPrivateProfileInt("DIRECTORY", "Empty", 9, file.c_str()), 0);
}

TEST_F(ProfileTest, KeyAndSectionListsAreDoubleZeroEndedAndCut) {
    const std::string file = Write("b.ini", "[S]\nalpha=1\nbe=2\ngamma=\n[T]\n[U]\nx=1\n");
    // The full list takes 6 + 3 + 6 = 15 characters, each name with its zero, plus one final zero.
    // Size 16 holds it whole and returns 15. Size 15 must still end in two zeros, so 13 characters
    // remain and the last name is cut to "gamm". Size 2 has room for the zeros alone.
    const struct {
        const char* section;
        std::size_t size;
        // Built with an explicit length, because the embedded zeros would otherwise end the string
        // early.
        std::string want;  // including the final zero(s)
        std::size_t count;
    } cases[] = {
        {"s", 64, std::string("alpha\0be\0gamma\0\0", 16), 15},
        {"S", 16, std::string("alpha\0be\0gamma\0\0", 16), 15},
        {"S", 15, std::string("alpha\0be\0gamm\0\0", 15), 13},
        {"S", 7, std::string("alpha\0\0", 7), 5},
        {"S", 2, std::string("\0\0", 2), 0},
        {"T", 8, std::string("\0\0", 2), 0},
        {"Nope", 8, std::string("\0\0", 2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + std::to_string(c.size));
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        // A null key asks for the names of the section's keys. The fallback is not used here: the
        // unknown section "Nope" yields an empty list, not "ignored".
        EXPECT_EQ(GetPrivateProfileString(c.section, nullptr, "ignored", buf, c.size, file.c_str()), c.count);
        EXPECT_EQ(std::string(buf, c.want.size()), c.want);
        EXPECT_EQ(buf[c.size], '#');
    }
    char buf[64];
    // A null section lists the section names: three single letters with their zeros make 6, and
    // the final zero is not counted.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str()), 6u);
    EXPECT_EQ(std::string(buf, 7), std::string("S\0T\0U\0\0", 7));
    EXPECT_EQ(ProfileKeyNames("s", file), (std::vector<std::string>{"alpha", "be", "gamma"}));
    EXPECT_EQ(ProfileValue("U", "X", file), std::optional<std::string>("1"));
    EXPECT_EQ(ProfileValue("U", "y", file), std::nullopt);
}

TEST_F(ProfileTest, BadFilesReadAsMissingKeys) {
    std::string garbage;
    // Repeatable noise: 7919 is odd, so each run of 256 bytes holds every byte value once, among
    // them zeros, brackets and line ends.
    for (int i = 0; i < 4096; ++i) garbage.push_back(char((i * 7919 + 13) & 0xFF));
    const std::string binary = Write("bin.ini", garbage);
    static const char kZeroes[] = "[A]\nk=ab\0cd\nm=1\n\0[B]\nq=2\n";
    // The length is passed because the text has zeros inside; subtracting 1 drops only the
    // terminator of the literal.
    const std::string zeroes = Write("nul.ini", std::string(kZeroes, sizeof kZeroes - 1));
    const std::string noEnd = Write("noend.ini", "[A]\nk=last line without newline");
    const std::string onlyBracket = Write("bracket.ini", "[A\nk=1\n[\n]=2\n=3\n");
    const std::string missing = (dir_ / "missing.ini").string();
    const std::string directory = dir_.string();

    for (const std::string& f : {binary, missing, directory}) {
        SCOPED_TRACE(f);
        char buf[32];
        EXPECT_EQ(GetPrivateProfileString("DIRECTORY", "CM93ROOT", "", buf, sizeof buf, f.c_str()), 0u);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(GetPrivateProfileInt("DIRECTORY", "X", 5, f.c_str()), 5);
        EXPECT_EQ(GetPrivateProfileString("DIRECTORY", nullptr, "", buf, sizeof buf, f.c_str()), 0u);
    }
    // The value stops at the zero inside "ab\0cd", but reading goes on with the next line, so `m`
    // is still found.
    EXPECT_EQ(ProfileValue("A", "k", zeroes), std::optional<std::string>("ab"));
    EXPECT_EQ(ProfileValue("A", "m", zeroes), std::optional<std::string>("1"));
    // The zero hides the section header, so q stays in A.
    EXPECT_EQ(ProfileValue("B", "q", zeroes), std::nullopt);
    EXPECT_EQ(ProfileValue("A", "q", zeroes), std::optional<std::string>("2"));
    EXPECT_EQ(ProfileValue("A", "k", noEnd), std::optional<std::string>("last line without newline"));
    // A header without its closing bracket still opens section A, and the stray lines after it do
    // no harm to `k`.
    EXPECT_EQ(ProfileValue("A", "k", onlyBracket), std::optional<std::string>("1"));
    char buf[8];
    // With no file name there is nothing to look up and the empty fallback is returned. The next
    // call has no buffer and size 0, so it must return 0 without writing.
    EXPECT_EQ(GetPrivateProfileString("A", "k", "", buf, 8, nullptr), 0u);
    EXPECT_EQ(GetPrivateProfileString("A", "k", "", nullptr, 0, binary.c_str()), 0u);
}

}  // namespace
