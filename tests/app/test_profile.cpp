#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConfigFixture.h"
#include "app/Profile.h"

namespace {

class ProfileTest : public StartFolderTest {
protected:
    std::string Read(const char* section, const char* key, const char* fallback, std::size_t size = 64) {
        std::string out(size, '#');
        ProfileString(section, key, fallback, out.data(), size, "DURUVI.INI");
        return out.c_str();
    }
};

TEST_F(ProfileTest, WindowsLookupRules) {
    WriteIni(
        "  [Vessel]  \r\n stem =  10.5  \r\nQuoted=\"  a b \"\r\nHalf=\"x\r\nnoequals\r\nStem=99\r\n"
        "[vessel]\r\nPort=7\r\n[Other]\nStem=1\n");
    EXPECT_EQ(Read("VESSEL", "Stem", "2"), "10.5");     // case, blanks, first match
    EXPECT_EQ(Read("VESSEL", "Quoted", ""), "  a b ");  // one pair of quotes stripped
    EXPECT_EQ(Read("VESSEL", "Half", ""), "\"x");
    EXPECT_EQ(Read("VESSEL", "Port", "1"), "1");        // only the first section of the name
    EXPECT_EQ(Read("VESSEL", "Missing", "dflt  "), "dflt");
    EXPECT_EQ(Read("NOSECTION", "Stem", nullptr), "");
    EXPECT_EQ(Read("VESSEL", "Stem", "", 3), "10");     // cut to the buffer
    EXPECT_EQ(ProfileInt("VESSEL", "Stem", 5, "DURUVI.INI"), 10);
    EXPECT_EQ(ProfileInt("VESSEL", "Quoted", 5, "DURUVI.INI"), 0);
    EXPECT_EQ(ProfileInt("VESSEL", "Missing", 5, "DURUVI.INI"), 5);
    EXPECT_EQ(ProfileInt("VESSEL", "Stem", 5, "NOFILE.INI"), 5);
}

TEST_F(ProfileTest, IntegersAndKeyNames) {
    WriteIni("[N]\na=-12\nb=0x1F\nc=+7kt\nd=4294967297\n[K]\n0=x\n12a=y\n300=z\n");
    EXPECT_EQ(ProfileInt("N", "a", 0, "DURUVI.INI"), -12);
    EXPECT_EQ(ProfileInt("N", "b", 0, "DURUVI.INI"), 31);
    EXPECT_EQ(ProfileInt("N", "c", 0, "DURUVI.INI"), 7);
    EXPECT_EQ(ProfileInt("N", "d", 0, "DURUVI.INI"), 1);
    char block[32];
    const std::size_t n = ProfileKeyNames("K", block, sizeof block, "DURUVI.INI");
    EXPECT_EQ(std::string(block, n + 1), std::string("0\00012a\000300\0", 11));
    char small[6];
    EXPECT_EQ(ProfileKeyNames("K", small, sizeof small, "DURUVI.INI"), 4u);
    EXPECT_EQ(std::string(small, 6), std::string("0\00012\0\0", 6));
    char none[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ProfileKeyNames("NONE", none, sizeof none, "DURUVI.INI"), 0u);
    EXPECT_EQ(none[0], '\0');
    EXPECT_EQ(none[1], '\0');
}

}  // namespace
