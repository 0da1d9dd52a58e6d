#pragma once
// The records of the four record files, the settings resource record and
// their global buffers. Little-endian, byte-packed; text is Latin-1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

// Data file and key numbers of the record files.
enum : int16_t {
    kIdFile = 0,
    kIdKindIdKey = 1,   // kind + id
    kIdKindPosKey = 2,  // kind + latitude + longitude (unique: one object per place)
    kIdIdKey = 3,       // id
    kPointFile = 4,
    kPointKey = 5,      // object id + point number
    kInfoFile = 6,
    kInfoKey = 7,       // object id + sequence
    kSeabedFile = 8,
    kSeabedKey = 9,     // latitude block + longitude block
};

inline constexpr size_t kRecordNameSize = 30;
// One limit for every writer and reader of notes: the text bytes that fit
// the notes buffer behind its 8-byte head.
inline constexpr size_t kInfoHeadSize = 8;
inline constexpr size_t kInfoTextMax = 4800;
inline constexpr size_t kInfoRecordMax = kInfoHeadSize + kInfoTextMax;
inline constexpr uint32_t kSetupRecordSize = 10130;
inline constexpr int kTrackRingSlots = 500;
// POINT marker of an area's first point.
inline constexpr int16_t kAreaMarker = 9999;

#pragma pack(push, 1)

struct IdRecord {
    int16_t reserved;
    int16_t kind;
    int32_t id;
    int32_t latitude;
    int32_t longitude;
    int32_t secondLatitude;
    int32_t secondLongitude;
    int32_t time;
    int16_t color;
    uint16_t length;  // 0.1 nm; symbols: depth
    uint16_t count;   // points; symbols: symbol code
    char name[kRecordNameSize];  // NUL-padded, possibly without terminator
};
static_assert(sizeof(IdRecord) == 64);
static_assert(offsetof(IdRecord, kind) == 2 && offsetof(IdRecord, id) == 4 && offsetof(IdRecord, latitude) == 8 &&
              offsetof(IdRecord, longitude) == 12 && offsetof(IdRecord, secondLatitude) == 16 &&
              offsetof(IdRecord, secondLongitude) == 20 && offsetof(IdRecord, time) == 24 &&
              offsetof(IdRecord, color) == 28 && offsetof(IdRecord, length) == 30 &&
              offsetof(IdRecord, count) == 32 && offsetof(IdRecord, name) == 34);

struct PointRecord {
    int16_t reserved;
    int32_t objectId;
    int16_t pointNumber;
    int32_t latitude;
    int32_t longitude;
    int32_t time;
    int16_t speed;
    int16_t course;
    int16_t temperature;
    int16_t depth;
    int16_t depthScale;  // above 0: depth in 0.1 m; 0: in 0.01 m
    uint8_t reserved2[6];
    int16_t marker;      // kAreaMarker on an area's first point
};
static_assert(sizeof(PointRecord) == 38);
static_assert(offsetof(PointRecord, objectId) == 2 && offsetof(PointRecord, pointNumber) == 6 &&
              offsetof(PointRecord, latitude) == 8 && offsetof(PointRecord, longitude) == 12 &&
              offsetof(PointRecord, time) == 16 && offsetof(PointRecord, speed) == 20 &&
              offsetof(PointRecord, course) == 22 && offsetof(PointRecord, temperature) == 24 &&
              offsetof(PointRecord, depth) == 26 && offsetof(PointRecord, depthScale) == 28 &&
              offsetof(PointRecord, reserved2) == 30 && offsetof(PointRecord, marker) == 36);

// Notes of one object: the head and the text (record length - 8 bytes).
struct InfoRecord {
    int16_t reserved;
    int32_t objectId;
    int16_t sequence;  // always 0
    char text[kInfoTextMax];
};
static_assert(sizeof(InfoRecord) == kInfoRecordMax);
static_assert(offsetof(InfoRecord, objectId) == 2 && offsetof(InfoRecord, sequence) == 6 &&
              offsetof(InfoRecord, text) == 8);

// Key buffers in field form; TFRMKEY turns them into index form.
struct IdKindIdKey {
    int16_t kind;
    int32_t id;
};
struct IdKindPosKey {
    int16_t kind;
    int32_t latitude;
    int32_t longitude;
};
struct IdIdKey {
    int32_t id;
};
struct PointKey {
    int32_t objectId;
    int16_t pointNumber;
};
struct InfoKey {
    int32_t objectId;
    int16_t sequence;
};
struct SeabedKey {
    int16_t latBlock;
    int16_t lonBlock;
};
static_assert(sizeof(IdKindIdKey) == 6 && sizeof(IdKindPosKey) == 10 && sizeof(IdIdKey) == 4 &&
              sizeof(PointKey) == 6 && sizeof(InfoKey) == 6 && sizeof(SeabedKey) == 4);

// The settings resource record kept in the ID file.
struct SetupRecord {
    uint32_t resourceType;    // 65537
    uint32_t resourceNumber;  // 1
    char resourceName[6];     // "Setup"
    uint16_t trackRingIndex;
    int32_t ringLongitude[kTrackRingSlots];  // degrees x 600000
    int32_t ringLatitude[kTrackRingSlots];   // 0 = empty slot
    uint16_t monitorSize;
    uint16_t autoSensitivity;
    uint16_t boatOffCentre;
    uint16_t vrmRadius;
    uint16_t indexLineDistance;
    uint16_t courseVectorMinutes;
    uint8_t reserved4028[4];
    uint16_t depthLimit;
    int32_t trackFilterFrom;
    int32_t trackFilterTo;
    uint16_t waypointRadius;
    uint16_t bitsA;
    uint16_t bitsB;
    uint16_t bitsC;
    uint16_t bitsD;
    int16_t magVariation;
    int32_t tripStartTime;
    uint16_t tripDistance;  // nm x 100
    uint16_t trackColor;
    uint8_t reserved4062[2];
    uint16_t filterColors;  // track + line x 16 + symbol x 256
    int32_t lineFilterFrom;
    int32_t lineFilterTo;
    int32_t symbolFilterFrom;
    int32_t symbolFilterTo;
    uint16_t symbolTool;  // colour x 16 + shape; bit 8: shape 16
    uint16_t bitsE;
    uint16_t maxRouteDeviation;
    int32_t ringTime[kTrackRingSlots];
    int16_t ringTemperature[kTrackRingSlots];
    uint16_t ringDepth[kTrackRingSlots];
    uint16_t ringSog[kTrackRingSlots];
    uint16_t ringCog[kTrackRingSlots];
    uint16_t bitsF;
    uint16_t bitsG;
    uint16_t bitsH;
    uint8_t reserved10094[6];
    int32_t trackFilterAfter;
    int32_t lineFilterAfter;
    int32_t symbolFilterAfter;
    uint16_t depthFrom;
    uint16_t depthTo;
    uint16_t contourInterval;
    uint16_t verticalFactor;
    uint16_t transducerDepth;  // metres x 100
    int16_t depthCorrection;   // metres x 100
    uint16_t contourColor;
    uint16_t depthColorScale;
    uint8_t reserved10128[2];
};
static_assert(sizeof(SetupRecord) == kSetupRecordSize);
static_assert(offsetof(SetupRecord, resourceName) == 8 && offsetof(SetupRecord, trackRingIndex) == 14 &&
              offsetof(SetupRecord, ringLongitude) == 16 && offsetof(SetupRecord, ringLatitude) == 2016 &&
              offsetof(SetupRecord, monitorSize) == 4016 && offsetof(SetupRecord, courseVectorMinutes) == 4026 &&
              offsetof(SetupRecord, reserved4028) == 4028 && offsetof(SetupRecord, depthLimit) == 4032 &&
              offsetof(SetupRecord, trackFilterFrom) == 4034 && offsetof(SetupRecord, trackFilterTo) == 4038 &&
              offsetof(SetupRecord, waypointRadius) == 4042 && offsetof(SetupRecord, bitsA) == 4044 &&
              offsetof(SetupRecord, bitsD) == 4050 && offsetof(SetupRecord, magVariation) == 4052 &&
              offsetof(SetupRecord, tripStartTime) == 4054 && offsetof(SetupRecord, tripDistance) == 4058 &&
              offsetof(SetupRecord, trackColor) == 4060 && offsetof(SetupRecord, filterColors) == 4064 &&
              offsetof(SetupRecord, lineFilterFrom) == 4066 && offsetof(SetupRecord, symbolFilterTo) == 4078 &&
              offsetof(SetupRecord, symbolTool) == 4082 && offsetof(SetupRecord, bitsE) == 4084 &&
              offsetof(SetupRecord, maxRouteDeviation) == 4086 && offsetof(SetupRecord, ringTime) == 4088 &&
              offsetof(SetupRecord, ringTemperature) == 6088 && offsetof(SetupRecord, ringDepth) == 7088 &&
              offsetof(SetupRecord, ringSog) == 8088 && offsetof(SetupRecord, ringCog) == 9088 &&
              offsetof(SetupRecord, bitsF) == 10088 && offsetof(SetupRecord, bitsH) == 10092 &&
              offsetof(SetupRecord, reserved10094) == 10094 && offsetof(SetupRecord, trackFilterAfter) == 10100 &&
              offsetof(SetupRecord, symbolFilterAfter) == 10108 && offsetof(SetupRecord, depthFrom) == 10112 &&
              offsetof(SetupRecord, transducerDepth) == 10120 && offsetof(SetupRecord, depthCorrection) == 10122 &&
              offsetof(SetupRecord, depthColorScale) == 10126 && offsetof(SetupRecord, reserved10128) == 10128);

#pragma pack(pop)

// The record buffers shared by all subsystems (user-interface thread only).
extern IdRecord gIdRecord;
extern IdRecord gPickedIdRecord;  // the picked or newly made object
extern uint8_t gPickedObjectValid;  // gPickedIdRecord holds a pick
extern PointRecord gPointRecord;
extern InfoRecord gInfoRecord;
extern SetupRecord gSetupRecord;
extern int16_t gDbError;  // status of the last library call that recorded one

// The name field as text: at most 30 bytes, whether or not it ends in NUL.
inline std::string RecordName(const char (&field)[kRecordNameSize]) {
    size_t n = 0;
    while (n < kRecordNameSize && field[n]) ++n;
    return std::string(field, n);
}
// Stores at most 30 bytes of text, NUL-padded.
inline void SetRecordName(char (&field)[kRecordNameSize], const std::string& text) {
    std::memset(field, 0, kRecordNameSize);
    std::memcpy(field, text.data(), std::min(text.size(), kRecordNameSize));
}

// A floating-point value stored into an integer field: truncated toward
// zero and held to the field's range (NaN stores 0), so that an
// out-of-range value never makes the conversion undefined.
template <class T>
T ClampToField(double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}
