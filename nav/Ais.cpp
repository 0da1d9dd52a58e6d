/*
 * Unpacks the six-bit characters of gAisPayload into a position or static report and hands the
 * result to UpdateTarget. The caller fills gAisPayload and gAisFillBits first; DecodeAisMessage
 * then takes the type from the first character, checks the length and reads each field by its bit
 * offset. Numbers and text both go through AisGetUnsigned. Reports travel in globals, so decoding
 * is not reentrant.
 */
#include "nav/Ais.h"

#include <cstring>

#include "nav/NmeaContext.h"
#include "nav/RouteFollowing.h"
#include "nav/Targets.h"
#include "shared/NavBlock.h"

char gAisPayload[kAisPayloadSize];
int32_t gAisFillBits = 0;

namespace {

constexpr double kAisRangeNm = 48.0;
constexpr int kPositionBits = 168;
// Many transmitters send type 5 short of its 424 bits; the missing tail reads
// as zero bits.
constexpr int kStaticBits = 420;

// Bit offset b of the payload as (character index, start bit) of the getters.
uint32_t Bits(int bit, int width) { return AisGetUnsigned(gAisPayload, bit / 6, 5 - bit % 6, width); }
void Text(int bit, char* dest, int count) { AisGetText(gAisPayload, dest, bit / 6, 5 - bit % 6, count); }

// A fill count outside 0 to 5 is taken as 0. For example, 71 characters with 2 fill bits give 71 *
// 6 - 2 = 424.
int PayloadBits() {
    int chars = static_cast<int>(strnlen(gAisPayload, kAisPayloadSize));
    int fill = (gAisFillBits >= 0 && gAisFillBits <= 5) ? gAisFillBits : 0;
    return chars * 6 - fill;
}

}  // namespace

namespace {

// Built at compile time. '0' to 'W' give 0 to 39 and '`' to 'w' give 40 to 63; other characters
// read as zero bits.
struct SixBitTable {
    uint8_t value[256];
    constexpr SixBitTable() : value() {
        for (int c = '0'; c <= 'W'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = '`'; c <= 'w'; ++c) value[c] = static_cast<uint8_t>(c - '`' + 40);
    }
};
constexpr SixBitTable kSixBit;

}  // namespace

// The cast keeps a negative char from indexing in front of the table.
int AisSixBitValue(char ch) { return kSixBit.value[static_cast<unsigned char>(ch)]; }

uint32_t ExtractBitField(uint32_t word, int topBit, int width) {
    if (width <= 0 || topBit < 0 || topBit > 31) return 0;
    // A field reaching below bit 0 is shortened to the bits that exist. topBit 5 and width 3 give
    // shift 3 and mask 7, hence bits 5 to 3.
    if (width > topBit + 1) width = topBit + 1;
    const int shift = topBit + 1 - width;
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (word >> shift) & mask;
}

uint32_t AisGetUnsigned(const char* payload, int index, int startBit, int width) {
    if (width <= 0 || width > 32 || index < 0 || startBit < 0 || startBit > 5) return 0;
    // startBit counts down from 5, the character's highest bit. Index 10 with startBit 4 is bit
    // 61.
    const int bit = 6 * index + (5 - startBit);
    int ci = bit / 6;
    auto six = [&](int i) -> uint64_t { return i < kAisPayloadSize ? kSixBit.value[static_cast<unsigned char>(payload[i])] : 0; };
    // Whole characters into a window, then the field cut out of it.
    int have = 6 - bit % 6;
    // For 28 bits from bit 61, the first character supplies 5, four more bring 29, and the shift
    // below drops the one surplus bit. A 32-bit field can gather 37 bits, hence the 64-bit window.
    uint64_t window = six(ci++) & ((1u << have) - 1u);
    while (have < width) {
        window = (window << 6) | six(ci++);
        have += 6;
    }
    window >>= have - width;
    return static_cast<uint32_t>(window & ((uint64_t{1} << width) - 1u));
}

// dest needs count + 1 bytes for the closing zero.
void AisGetText(const char* payload, char* dest, int index, int startBit, int count) {
    int bit = 6 * index + (5 - startBit);
    for (int i = 0; i < count; ++i, bit += 6) {
        uint32_t v = AisGetUnsigned(payload, bit / 6, 5 - bit % 6, 6);
        // Six-bit text keeps '@' and the letters at 0 to 31, so 1 becomes 65, 'A'; 32 to 63 are
        // already ASCII.
        if (v < 32) v += 64;
        dest[i] = static_cast<char>(v);
    }
    dest[count] = 0;
    // Only trailing padding goes; blanks inside a name stay.
    for (int i = count - 1; i >= 0 && (dest[i] == ' ' || dest[i] == '@'); --i) dest[i] = 0;
}

bool AisConvertPosition(int flag) {
    // The fields are two's complement in units of 1/600000 degree. 108600000 is 181 degrees, so
    // larger values are negative: 267835456 - 2^28 = -600000, or -1 degree.
    if (gAisPosition.lonRaw > 108600000) gAisPosition.lonRaw -= (1 << 28);
    if (gAisPosition.latRaw > 56600000) gAisPosition.latRaw -= (1 << 27);
    const double lonDeg = gAisPosition.lonRaw * 1.6666666666666667e-6;
    const double latDeg = gAisPosition.latRaw * 1.6666666666666667e-6;
    const int32_t lon = deg2nrm(lonDeg);
    const int32_t lat = deg2nrm(latDeg);
    if (flag == 1) {
        const GeoPoint own = gGeoPoints[kGeoOwnShip];
        // Without an own-ship position every vessel counts as out of range.
        if (own.lat == 0) return false;
        double distance = 0.0, bearing = 0.0;
        ComputeDistanceBearing(distance, bearing, own.lon, own.lat, lon, lat);
        // Written as a negation so that a NaN distance is rejected too.
        if (!(distance <= kAisRangeNm)) return false;
    }
    gAisPosition.lon = lon;
    gAisPosition.lat = lat;
    return true;
}

int DecodeAisMessage(int flag, char channel) {
    const int type = AisSixBitValue(gAisPayload[0]);
    gAisPosition.channel = channel;
    const int bits = PayloadBits();

    if (type >= 1 && type <= 3) {
        if (bits < kPositionBits) return 0;
        // The raw coordinates are overwritten before the report is accepted, so a refused one is
        // undone from this copy, except for the channel.
        const AisPositionReport before = gAisPosition;
        gAisPosition.lonRaw = static_cast<int32_t>(Bits(61, 28));
        gAisPosition.latRaw = static_cast<int32_t>(Bits(89, 27));
        const int32_t mmsi = static_cast<int32_t>(Bits(8, 30));
        if (mmsi == 0 || !AisConvertPosition(flag)) {
            gAisPosition = before;
            gAisPosition.channel = channel;
            return 0;
        }
        gAisPosition.mmsi = mmsi;
        gAisPosition.navStatus = static_cast<int32_t>(Bits(38, 4));
        gAisPosition.rot = static_cast<int32_t>(Bits(42, 8));
        gAisPosition.sog = static_cast<int32_t>(Bits(50, 10));
        gAisPosition.accuracy = static_cast<int32_t>(Bits(60, 1));
        gAisPosition.cog = static_cast<int32_t>(Bits(116, 12));
        gAisPosition.reserved = 0;
        gAisPosition.heading = static_cast<int32_t>(Bits(128, 9));
        gAisPosition.timeStamp = static_cast<int32_t>(Bits(137, 6));
        // Set before UpdateTarget, which is passed only 0 and the kind of report.
        gNavBlock.targetNumber = mmsi;
        gNavBlock.targetStatus = 'T';
        return UpdateTarget(0, kReportAisPosition);
    }

    if (type == 5) {
        if (bits < kStaticBits) return 0;
        // Filled locally, so a rejected message leaves gAisStatic untouched.
        AisStaticReport r{};
        r.mmsi = static_cast<int32_t>(Bits(8, 30));
        if (r.mmsi == 0) return 0;
        r.imo = static_cast<int32_t>(Bits(40, 30));
        Text(70, r.callSign, 7);
        Text(112, r.shipName, 20);
        r.shipType = static_cast<int32_t>(Bits(232, 8));
        r.toBow = static_cast<int32_t>(Bits(240, 9));
        r.toStern = static_cast<int32_t>(Bits(249, 9));
        r.toPort = static_cast<int32_t>(Bits(258, 6));
        r.toStarboard = static_cast<int32_t>(Bits(264, 6));
        r.epfd = static_cast<int32_t>(Bits(270, 4));
        r.etaMonth = static_cast<uint8_t>(Bits(274, 4));
        r.etaDay = static_cast<uint8_t>(Bits(278, 5));
        r.etaHour = static_cast<uint8_t>(Bits(283, 5));
        r.etaMinute = static_cast<uint8_t>(Bits(288, 6));
        r.draught = static_cast<int32_t>(Bits(294, 8));
        Text(302, r.destination, 20);
        // A message of only 420 bits ends before bit 422, which then reads as 0.
        r.dte = static_cast<uint8_t>(Bits(422, 1));
        gAisStatic = r;
        gNavBlock.targetNumber = r.mmsi;
        std::memcpy(gNavBlock.targetName, r.shipName, sizeof r.shipName);
        return UpdateTarget(0, kReportAisStatic);
    }
    return 0;
}
