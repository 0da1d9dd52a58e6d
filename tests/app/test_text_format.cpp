#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "shared/TextFormat.h"

namespace {

struct LatLonCase {
    int32_t value;
    bool isLongitude;
    const char* text;
};

class FormatLatLonTest : public ::testing::TestWithParam<LatLonCase> {};

TEST_P(FormatLatLonTest, TextForm) {
    char text[kLatLonTextSize + 8];
    std::memset(text, '#', sizeof text);
    FormatLatLon(GetParam().value, text, GetParam().isLongitude);
    EXPECT_STREQ(text, GetParam().text);
    // Nothing past the 14 characters of the text form.
    for (std::size_t i = kLatLonTextSize; i < sizeof text; ++i) EXPECT_EQ(text[i], '#') << i;
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatLatLonTest,
    ::testing::Values(LatLonCase{0, false, "  0\xB0 00.000 N"}, LatLonCase{0, true, "  0\xB0 00.000 E"},
                      LatLonCase{-1, false, "  0\xB0 00.000 S"}, LatLonCase{35481000, false, " 59\xB0 08.100 N"},
                      LatLonCase{-6000000, true, " 10\xB0 00.000 W"},
                      LatLonCase{107999999, true, "179\xB0 59.999 E"},
                      // thousandths are cut, not rounded
                      LatLonCase{19, false, "  0\xB0 00.001 N"},
                      LatLonCase{108000000, true, "180\xB0 00.000 E"},
                      LatLonCase{-108000000, true, "180\xB0 00.000 W"},
                      // beyond 180 degrees and the most negative value: no text
                      LatLonCase{108000001, true, ""}, LatLonCase{-108000001, false, ""},
                      LatLonCase{INT_MAX, true, ""}, LatLonCase{INT_MIN, true, ""},
                      LatLonCase{INT_MIN, false, ""}));

struct GroupCase {
    const char* in;
    int width;
    const char* out;
};

class GroupDigitsTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupDigitsTest, Groups) {
    char text[32] = {};
    std::strcpy(text, GetParam().in);
    EXPECT_EQ(GroupDigits(text, GetParam().width), text);
    EXPECT_STREQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Values, GroupDigitsTest,
                         ::testing::Values(GroupCase{"20000000", 0, "20 000 000"}, GroupCase{"7500", 0, "7 500"},
                                           GroupCase{"12", 0, "12"}, GroupCase{"123", 0, "123"},
                                           GroupCase{"1234", 0, "1 234"}, GroupCase{"", 5, ""},
                                           GroupCase{"3000000", 0, "3 000 000"},
                                           GroupCase{"3000000", 12, "   3 000 000"},
                                           GroupCase{"3000000", 9, "3 000 000"},
                                           GroupCase{"4294967295", 0, "4 294 967 295"}));

TEST(GroupDigitsBounds, NeverWritesPastTheBuffer) {
    struct Case {
        const char* in;
        int width;
        const char* out;  // what the 12-byte buffer holds afterwards
    };
    const Case cases[] = {
        {"1234567", 0, "1 234 567"},
        {"12345678", 0, "12 345 678"},
        {"123456789", 0, "123 456 789"},
        {"1234567890", 0, "1234567890"},  // 13 characters with blanks: does not fit, left alone
        {"1234567", 11, "  1 234 567"},
        {"1234567", 12, "1 234 567"},   // the field does not fit: no padding
        {"1234567", 400, "1 234 567"},
    };
    for (const auto& c : cases) {
        char area[20];
        std::memset(area, '#', sizeof area);
        std::strcpy(area, c.in);
        GroupDigits(area, c.width, 12);
        EXPECT_STREQ(area, c.out) << c.in << " width " << c.width;
        for (int i = 12; i < 20; ++i) EXPECT_EQ(area[i], '#') << c.in << " byte " << i;
    }
}

TEST(GroupDigitsBounds, LongTextsAndUnterminatedBuffers) {
    std::string longText(60, '9');
    std::string buffer = longText;
    buffer.resize(128, '\0');
    GroupDigits(buffer.data(), 0, buffer.size());
    EXPECT_EQ(std::strlen(buffer.c_str()), 79u);  // 60 digits, 19 blanks
    char unterminated[4] = {'1', '2', '3', '4'};
    GroupDigits(unterminated, 0, sizeof unterminated);
    EXPECT_EQ(std::string(unterminated, 4), "1234");
    EXPECT_EQ(GroupDigits(static_cast<char*>(nullptr), 3, 10), nullptr);
}

}  // namespace
