// The list format of the older model: text lines of "QVX" sentences with
// symbols, lines, fields, zones, routes, tracks, notes and soundings.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/chart/Geo.h"
#include "platform/isam/Isam.h"
#include "platform/win/Files.h"
#include "shared/ObjectKind.h"
#include "store/DbaseWin.h"
#include "store/Transfer.h"
#include "store/TransferInternal.h"

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLineLength = 127;
constexpr int32_t kNorthPole = 90 * 600000;   // ends a route or track, the next point starts another
constexpr int32_t kHighLatitude = 85 * 600000;  // points from here on are not stored
constexpr float kMaxDepth = 6500.0f;

// The lines of a list file, with their line ends dropped and the letters of
// code page 865 turned into Latin-1 from the fourteenth character on. Lines
// that are too long are refused as they are met.
class Lines {
public:
    explicit Lines(std::string text, int* refused) : text_(std::move(text)), refused_(refused) {}
    bool Next(std::string& line) {
        if (!pending_.empty()) {
            line = std::move(pending_);
            pending_.clear();
            return true;
        }
        while (at_ < text_.size()) {
            size_t end = text_.find('\n', at_);
            if (end == std::string::npos) end = text_.size();
            line.assign(text_, at_, end - at_);
            at_ = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > kMaxLineLength) {
                ++*refused_;
                continue;
            }
            for (size_t i = 13; i < line.size(); ++i) {
                unsigned char& c = reinterpret_cast<unsigned char&>(line[i]);
                if (c == 0x92) c = 0xC6;
                else if (c == 0x9D) c = 0xD8;
                else if (c == 0x8F) c = 0xC5;
            }
            return true;
        }
        return false;
    }
    // The line is read again by the next call.
    void PushBack(std::string line) { pending_ = std::move(line); }

private:
    std::string text_;
    size_t at_ = 0;
    std::string pending_;
    int* refused_;
};

bool StartsWith(const std::string& s, const char* tag) { return s.compare(0, std::strlen(tag), tag) == 0; }

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The fields before the first `commas` commas (the tag first) and the rest
// of the line after them; false when the line has fewer commas.
bool SplitFields(const std::string& line, int commas, std::vector<std::string>& fields, std::string& rest) {
    fields.clear();
    size_t at = 0;
    for (int i = 0; i < commas; ++i) {
        const size_t comma = line.find(',', at);
        if (comma == std::string::npos) return false;
        fields.push_back(Trim(line.substr(at, comma - at)));
        at = comma + 1;
    }
    rest = line.substr(at);
    return true;
}

bool ParseInt(const std::string& text, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// A number at the start of the text; anything after it is ignored.
bool ParseNumber(const std::string& text, double* out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool Hemisphere(const std::string& field, char* letter) {
    if (field.size() != 1) return false;
    *letter = field[0];
    return true;
}

bool Position(const std::string& lat, const std::string& ns, const std::string& lon, const std::string& ew,
              int32_t* latitude, int32_t* longitude) {
    char n = 0, e = 0;
    return Hemisphere(ns, &n) && Hemisphere(ew, &e) && ParseListPosition(lat.c_str(), n, false, latitude) &&
           ParseListPosition(lon.c_str(), e, true, longitude);
}

int MapColour(int code) {
    switch (code) {
    case 10: return 1;
    case 8: return 2;
    case 11: return 3;
    case 13: return 4;
    case 9: return 5;
    case 0:
    case 5: return 6;
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return code;
    default: return 0;
    }
}

int MapSymbolCode(int code) {
    switch (code) {
    case 15: return 11;
    case 16: return 10;
    case 17: return 15;
    case 18: return 16;
    case 19: return 2;
    default: return code;
    }
}

// A name field's time: a leading "DDMMYY?HHMM" that is a real local date and
// time, else the list file's own.
int32_t NameTime(const std::string& name, int32_t fileTime) {
    if (name.size() < 11) return fileTime;
    for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10})
        if (!std::isdigit(static_cast<unsigned char>(name[static_cast<size_t>(i)]))) return fileTime;
    auto two = [&](size_t at) { return (name[at] - '0') * 10 + (name[at + 1] - '0'); };
    const int day = two(0), month = two(2), year = two(4), hour = two(7), minute = two(9);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int fullYear = year < 70 ? 2000 + year : 1900 + year;
    const bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return fileTime;
    if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return fileTime;
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = fullYear - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    const std::time_t v = std::mktime(&t);
    return v == static_cast<std::time_t>(-1) ? fileTime : static_cast<int32_t>(v);
}

// The list file's own date and time, with the seconds set to 1.
int32_t FileTime(const fs::path& list) {
    const std::time_t m = FileModificationTime(list).value_or(std::time(nullptr));
    std::tm t{};
    localtime_r(&m, &t);
    t.tm_sec = 1;
    return static_cast<int32_t>(std::mktime(&t));
}

bool ReadText(const fs::path& list, std::string& text) {
    std::ifstream in(list, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool ValidDepth(double d) { return std::isfinite(d) && d >= 0.0 && d <= kMaxDepth; }

// The point record of the object just added.
void StorePoint(int32_t id, int number, int32_t latitude, int32_t longitude, int32_t time) {
    gPointRecord = PointRecord{};
    gPointRecord.objectId = id;
    gPointRecord.pointNumber = static_cast<int16_t>(number);
    gPointRecord.latitude = latitude;
    gPointRecord.longitude = longitude;
    gPointRecord.time = time;
}

class ListReader {
public:
    ListReader(Lines& lines, const Selection& s, Counts& counts, int32_t fileTime)
        : lines_(lines), s_(s), counts_(counts), fileTime_(fileTime) {}

    // False on a library failure.
    bool Run() {
        std::string line;
        while (lines_.Next(line)) {
            gIdRecord = IdRecord{};
            if (line.find("$PQVXAD") != std::string::npos) retry_ = true;
            bool ok = true;
            if (StartsWith(line, "$PQVXS")) ok = Symbol(line);
            else if (StartsWith(line, "$PQVXR")) ok = Path(line, kKindRoute);
            else if (StartsWith(line, "$PQVXT")) ok = Path(line, kKindTrack);
            else if (StartsWith(line, "$PQVXI")) ok = Note(line);
            if (!ok) return false;
        }
        return true;
    }

private:
    // A point line, or nullopt (the line pushed back when it is another
    // sentence, counted as refused when its fields are bad).
    enum PointResult { kPointOk, kNotAPoint, kBadPoint };
    PointResult NextPoint(int* number, int32_t* lat, int32_t* lon, float* value) {
        std::string line;
        if (!lines_.Next(line)) return kNotAPoint;
        if (!StartsWith(line, "$PQVXP")) {
            lines_.PushBack(std::move(line));
            return kNotAPoint;
        }
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        if (!ParsePointSentence(number, lat, lon, value, buf.data())) {
            ++counts_.refused;
            return kBadPoint;
        }
        return kPointOk;
    }

    // Name field and time: a single blank is no name.
    void NameAndTime(const std::string& field) {
        const std::string name = field == " " ? std::string() : field;
        SetRecordName(gIdRecord.name, name);
        gIdRecord.time = NameTime(field, fileTime_);
    }

    // Adds the record, retrying further north when its place is taken and the
    // retries are on. False on a library failure.
    bool Add(bool* added) {
        *added = false;
        for (int tries = 0;; ++tries) {
            if (AddObjectIfNew()) {
                *added = true;
                counts_.Add(gIdRecord.kind);
                return true;
            }
            if (gDbError != kIsamDuplicateKey) return false;
            if (!retry_ || tries == 3) return true;
            gIdRecord.latitude += 1;
        }
    }

    bool Symbol(const std::string& line) {
        std::vector<std::string> f;
        std::string name;
        int code = 0, colour = 0;
        int32_t lat = 0, lon = 0;
        if (!SplitFields(line, 7, f, name) || !ParseInt(f[1], &code) || !ParseInt(f[2], &colour) ||
            !Position(f[3], f[4], f[5], f[6], &lat, &lon) || code < 0 || code > 65535) {
            ++counts_.refused;
            lastAdded_ = false;
            return true;
        }
        gIdRecord.kind = kKindSymbol;
        if (!name.empty() && name[0] == '@') {
            double depth = 0;
            if (!ParseNumber(name.substr(1), &depth) || !ValidDepth(depth)) {
                ++counts_.refused;
                lastAdded_ = false;
                return true;
            }
            SetRecordName(gIdRecord.name, "@");
            gIdRecord.time = fileTime_;
            gIdRecord.length = static_cast<uint16_t>(std::lround(depth * 10.0));
        } else {
            NameAndTime(name);
        }
        gIdRecord.latitude = lat;
        gIdRecord.longitude = lon;
        gIdRecord.color = static_cast<int16_t>(MapColour(colour));
        gIdRecord.count = static_cast<uint16_t>(MapSymbolCode(code));
        if (code == 20) gIdRecord.kind = kKindLine;
        else if (code == 21) gIdRecord.kind = kKindField;
        else if (code == 22) gIdRecord.kind = kKindZone;

        if (gIdRecord.kind == kKindField || gIdRecord.kind == kKindZone) {
            int number = 0;
            int32_t plat = 0, plon = 0;
            float value = 0;
            for (int k = 0; k < 2; ++k) {
                if (NextPoint(&number, &plat, &plon, &value) != kPointOk) {
                    lastAdded_ = false;
                    return true;  // the header is dropped
                }
            }
            gIdRecord.secondLatitude = plat;
            gIdRecord.secondLongitude = plon;
        }
        const bool chosen = code < 20 ? s_.symbols : s_.lines;
        bool added = false;
        if (chosen && !Add(&added)) return false;
        lastAdded_ = added;
        if (gIdRecord.kind != kKindLine) return true;
        const IdRecord head = gIdRecord;
        int stored = 0;
        for (;;) {
            int number = 0;
            int32_t plat = 0, plon = 0;
            float value = 0;
            const PointResult r = NextPoint(&number, &plat, &plon, &value);
            if (r == kNotAPoint) break;
            if (r == kBadPoint || !added) continue;
            StorePoint(head.id, ++stored, plat, plon, head.time);
            if ((gDbError = gDbaseWin->PutPointRecord()) != kIsamOk) return false;
        }
        return true;
    }

    bool Path(const std::string& line, int kind) {
        std::vector<std::string> f;
        std::string name;
        double length = 0;
        int count = 0;
        if (!SplitFields(line, 3, f, name) || !ParseNumber(f[1], &length) || !ParseInt(f[2], &count) ||
            length < 0 || length > 6553.5 || count < 0 || count > 65535) {
            ++counts_.refused;
            lastAdded_ = false;
            return true;
        }
        NameAndTime(name);
        gIdRecord.kind = static_cast<int16_t>(kind);
        gIdRecord.length = static_cast<uint16_t>(std::lround(length * 10.0));
        gIdRecord.count = static_cast<uint16_t>(count);
        gIdRecord.color = kind == kKindRoute ? 2 : 0;
        const IdRecord head = gIdRecord;
        const bool chosen = KindChosen(kind, s_);
        bool added = false;
        lastAdded_ = false;
        int32_t id = 0;
        for (int i = 0;;) {
            int number = 0;
            int32_t lat = 0, lon = 0;
            float value = 0;
            const PointResult r = NextPoint(&number, &lat, &lon, &value);
            if (r == kNotAPoint) break;
            if (r == kBadPoint) continue;
            if (lat == kNorthPole) {  // the end of this object; the next point starts another
                i = 0;
                added = false;
                continue;
            }
            const bool storable = lat != 0 && lon != 0 && lat < kHighLatitude;
            if (i == 0 && chosen) {
                gIdRecord = head;
                gIdRecord.latitude = lat;
                gIdRecord.longitude = lon;
                if (kind == kKindTrack) gIdRecord.color = static_cast<int16_t>(MapColour(number));
                added = false;
                if (storable && !Add(&added)) return false;
                lastAdded_ = added;
                id = gIdRecord.id;
            }
            if (added && storable) {
                StorePoint(id, i + 1, lat, lon, head.time);
                if (kind == kKindTrack) {
                    gPointRecord.depth = gPointRecord.depthScale = ClampToField<int16_t>(std::round(value * 10.0));
                } else {
                    gPointRecord.speed = gPointRecord.course = ClampToField<int16_t>(std::round(value));
                }
                if ((gDbError = gDbaseWin->PutPointRecord()) != kIsamOk) return false;
            }
            ++i;
        }
        return true;
    }

    bool Note(const std::string& line) {
        if (!lastAdded_) return true;
        const size_t comma = line.find(',');
        const std::string text = comma == std::string::npos ? std::string() : line.substr(comma + 1);
        InfoKey key{gLastAddedObjectId, 0};
        TFRMKEY(kInfoKey, &key);
        std::string all;
        const bool exists = EQLREC(kInfoKey, &key, &gInfoRecord) == kIsamOk;
        if (exists) {
            uint32_t length = std::min<uint32_t>(GETVLEN(kInfoFile), kInfoRecordMax);
            if (length >= kInfoHeadSize && REDVREC(kInfoFile, &gInfoRecord, length) == kIsamOk)
                all.assign(gInfoRecord.text, length - kInfoHeadSize);
        }
        all += text;
        if (all.size() > kInfoTextMax) all.resize(kInfoTextMax);
        gInfoRecord = InfoRecord{};
        gInfoRecord.objectId = gLastAddedObjectId;
        std::memcpy(gInfoRecord.text, all.data(), all.size());
        const uint32_t length = static_cast<uint32_t>(kInfoHeadSize + all.size());
        gDbError = exists ? RWTVREC(kInfoFile, &gInfoRecord, length) : ADDVREC(kInfoFile, &gInfoRecord, length);
        return gDbError == kIsamOk;
    }

    Lines& lines_;
    const Selection& s_;
    Counts& counts_;
    int32_t fileTime_;
    bool retry_ = false;
    bool lastAdded_ = false;
};

}  // namespace

bool ParseListPosition(const char* text, char hemisphere, bool longitude, int32_t* stored) {
    const std::string t = Trim(text ? text : "");
    const size_t dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 5) return false;
    for (char c : whole + fraction)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const int64_t value = std::stoll(whole);
    const int64_t degrees = value / 100, minutes = value % 100;
    int64_t tenThousandths = 0;  // of a minute, from the first four decimals
    for (size_t i = 0; i < 4; ++i) tenThousandths = tenThousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    const int64_t units = degrees * 600000 + minutes * 10000 + tenThousandths;
    const int64_t limit = (longitude ? 180 : 90) * int64_t{600000};
    if (minutes >= 60 || units > limit) return false;
    const char positive = longitude ? 'E' : 'N', negative = longitude ? 'W' : 'S';
    if (hemisphere != positive && hemisphere != negative) return false;
    *stored = static_cast<int32_t>(hemisphere == negative ? -units : units);
    return true;
}

bool ImportListObjects(const fs::path& list, const Selection& s, Counts& counts, bool* libraryFailed) {
    *libraryFailed = false;
    std::string text;
    if (!ReadText(list, text)) return false;
    Counts found;
    Lines lines(std::move(text), &found.refused);
    ListReader reader(lines, s, found, FileTime(list));
    if (!reader.Run()) {
        *libraryFailed = true;
        return true;
    }
    counts.tracks += found.tracks;
    counts.routes += found.routes;
    counts.symbols += found.symbols;
    counts.lines += found.lines;
    counts.refused += found.refused;
    return true;
}

bool ReadListSoundings(const fs::path& list, std::vector<ListSounding>& out, int* refused) {
    std::string text;
    if (!ReadText(list, text)) return false;
    Lines lines(std::move(text), refused);
    std::string line;
    std::vector<std::string> f;
    std::string rest;
    while (lines.Next(line)) {
        if (!StartsWith(line, "$PQVXD")) continue;
        double depth = 0;
        int32_t lat = 0, lon = 0;
        // The hemisphere letter ends the line (a checksum or more may follow).
        if (!SplitFields(line, 5, f, rest) || !ParseNumber(f[1], &depth) || !ValidDepth(depth) ||
            !Position(f[2], f[3], f[4], Trim(rest).substr(0, 1), &lat, &lon)) {
            ++*refused;
            continue;
        }
        out.push_back({static_cast<float>(depth), deg2nrm(lon / 600000.0), deg2nrm(lat / 600000.0)});
    }
    return true;
}

}  // namespace transfer

int CommasToBlanks(int count, char* text) {
    const int length = static_cast<int>(std::strlen(text));
    int passed = length;
    for (int i = 0, replaced = 0; i < length && replaced < count; ++i) {
        if (text[i] != ',') continue;
        text[i] = ' ';
        if (++replaced == count) passed = i + 1;
    }
    return passed;
}

bool ParsePointSentence(int* number, int32_t* latitude, int32_t* longitude, float* value, char* line) {
    std::vector<std::string> f;
    std::string rest;
    const bool split = transfer::SplitFields(line, 6, f, rest);
    CommasToBlanks(6, line);
    int n = 0;
    int32_t lat = 0, lon = 0;
    double v = 0;
    if (!split || !transfer::ParseInt(f[1], &n) || !transfer::Position(f[2], f[3], f[4], f[5], &lat, &lon) ||
        !transfer::ParseNumber(rest, &v) || std::fabs(v) > 30000.0)
        return false;
    *number = n;
    *latitude = lat;
    *longitude = lon;
    *value = static_cast<float>(v);
    return true;
}
