#include "platform/tide/TcdReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

namespace qm::tide {
namespace {

// Bounds no real harmonics file comes near (the free world file is 2 MB
// with 176 constituents over 401 years).
constexpr std::size_t kMaxFileSize = std::size_t{256} << 20;
constexpr uint32_t kMaxConstituents = 4096;
constexpr uint32_t kMaxYears = 10000;
constexpr int64_t kMaxYearlyValues = 4'000'000;
constexpr std::size_t kMaxHeaderLine = 89;  // libtcd's line buffer less its newline
constexpr std::size_t kMaxName = 89;        // libtcd's name buffer less its NUL

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t HeaderChecksum(const uint8_t* p, std::size_t n) {
  uint32_t c = ~0u;
  for (std::size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Bits read most significant first from a bounded buffer.
class BitReader {
 public:
  BitReader(const uint8_t* data, std::size_t bytes) : data_(data), bits_(uint64_t{bytes} * 8) {}
  bool ok() const { return ok_; }
  uint64_t pos() const { return pos_; }

  uint32_t Unsigned(uint32_t n) {
    if (!ok_ || n > 32 || pos_ + n > bits_) {
      ok_ = false;
      return 0;
    }
    if (n == 0) return 0;
    // The at most five bytes that hold the field, then its bits alone.
    const uint64_t first = pos_ >> 3;
    const uint32_t skip = static_cast<uint32_t>(pos_ & 7);
    const uint32_t bytes = (skip + n + 7) / 8;
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = (v << 8) | data_[first + i];
    v >>= bytes * 8 - skip - n;
    pos_ += n;
    return static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1));
  }
  int32_t Signed(uint32_t n) {
    const uint32_t v = Unsigned(n);
    if (n == 0 || n == 32) return static_cast<int32_t>(v);
    if (v & (1u << (n - 1))) return static_cast<int32_t>(static_cast<int64_t>(v) - (int64_t{1} << n));
    return static_cast<int32_t>(v);
  }
  // A NUL-ended string at a byte boundary or not; the first `keep` bytes.
  std::string String(std::size_t keep) {
    std::string s;
    for (;;) {
      const uint32_t c = Unsigned(8);
      if (!ok_ || c == 0) return s;
      if (s.size() < keep) s.push_back(static_cast<char>(c));
    }
  }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

// Fields of the text header; a field that is missing reads as 0, as libtcd
// leaves it, and one that is not a number as out of range.
struct Header {
  std::map<std::string, std::string> fields;
  int64_t get(const char* key) const {
    auto it = fields.find(key);
    if (it == fields.end()) return 0;
    const std::string& v = it->second;
    std::size_t i = v.find_first_not_of(" \t");
    if (i == std::string::npos) return kBad;
    bool negative = false;
    if (v[i] == '-' || v[i] == '+') negative = v[i++] == '-';
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return kBad;
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      n = n * 10 + (v[i] - '0');
      if (n > std::numeric_limits<uint32_t>::max()) return kBad;
    }
    return negative ? -n : n;
  }
  static constexpr int64_t kBad = std::numeric_limits<int64_t>::min();
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// "[KEY] = value" lines up to the end marker; the offset just past it.
bool ParseHeader(const uint8_t* bytes, std::size_t size, Header& h, std::string* error) {
  std::size_t at = 0;
  bool version = false;
  for (;;) {
    if (at >= size) return Fail(error, "no end of the text header");
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(bytes + at, '\n', size - at));
    const std::size_t end = nl ? static_cast<std::size_t>(nl - bytes) : size;
    std::string line(reinterpret_cast<const char*>(bytes + at), end - at);
    at = end + 1;
    if (line.size() > kMaxHeaderLine) return Fail(error, "a text header line too long");
    if (line.find("[END OF ASCII HEADER DATA]") != std::string::npos) break;
    const std::size_t open = line.find('['), close = line.find(']'), eq = line.find('=');
    if (open != 0 || close == std::string::npos || eq == std::string::npos || eq < close)
      return Fail(error, "a text header line that is not [field] = value");
    const std::string key = line.substr(1, close - 1);
    std::string value = line.substr(eq + 1);
    if (key == "VERSION") version = value.find_first_not_of(" \t") != std::string::npos;
    h.fields[key] = value;
  }
  if (!version) return Fail(error, "no version in the text header");
  return true;
}

// A table of fixed-width NUL-ended names.
bool Names(const uint8_t* p, std::size_t count, std::size_t width, std::vector<std::string>& out, bool endMarker,
           std::string* error) {
  for (std::size_t i = 0; i < count; ++i) {
    const char* f = reinterpret_cast<const char*>(p + i * width);
    const void* nul = std::memchr(f, '\0', width);
    if (!nul) return Fail(error, "a name in a table without its end");
    std::string name(f, static_cast<const char*>(nul));
    if (endMarker && name == "__END__") break;
    out.push_back(std::move(name));
  }
  return true;
}

uint64_t BitsToBytes(uint64_t bits) { return (bits + 7) / 8; }

}  // namespace

bool ReadTcd(const uint8_t* bytes, std::size_t size, TcdData& out, std::string* error) {
  out = TcdData{};
  if (size > kMaxFileSize) return Fail(error, "larger than any harmonics file");
  Header h;
  if (!ParseHeader(bytes, size, h, error)) return false;

  if (h.get("MAJOR REV") != 2) return Fail(error, "not a version 2 harmonics file");
  const int64_t headerSize = h.get("HEADER SIZE");
  if (headerSize <= 0 || static_cast<uint64_t>(headerSize) + 4 > size) return Fail(error, "header size beyond the file");
  const uint32_t stored = (uint32_t{bytes[headerSize]} << 24) | (uint32_t{bytes[headerSize + 1]} << 16) |
                          (uint32_t{bytes[headerSize + 2]} << 8) | bytes[headerSize + 3];
  if (stored != HeaderChecksum(bytes, static_cast<std::size_t>(headerSize)))
    return Fail(error, "text header checksum does not match");

  // Widths of the packed fields: none wider than 32 bits.
  const char* widths[] = {"SPEED BITS", "EQUILIBRIUM BITS", "NODE BITS", "AMPLITUDE BITS", "EPOCH BITS",
                          "RECORD TYPE BITS", "LATITUDE BITS", "LONGITUDE BITS", "RECORD SIZE BITS",
                          "STATION BITS", "DATUM OFFSET BITS", "DATE BITS", "MONTHS ON STATION BITS",
                          "CONFIDENCE VALUE BITS", "TIME BITS", "LEVEL ADD BITS", "LEVEL MULTIPLY BITS",
                          "DIRECTION BITS", "LEVEL UNIT BITS", "DIRECTION UNIT BITS", "RESTRICTION BITS",
                          "DATUM BITS", "LEGALESE BITS", "CONSTITUENT BITS", "TZFILE BITS", "COUNTRY BITS"};
  for (const char* w : widths)
    if (h.get(w) < 0 || h.get(w) > 32) return Fail(error, std::string("field ") + w + " out of range");
  auto bits = [&](const char* key) { return static_cast<uint32_t>(h.get(key)); };
  const char* scales[] = {"SPEED SCALE", "EQUILIBRIUM SCALE", "NODE SCALE", "AMPLITUDE SCALE", "EPOCH SCALE",
                          "LATITUDE SCALE", "LONGITUDE SCALE", "DATUM OFFSET SCALE", "LEVEL ADD SCALE",
                          "LEVEL MULTIPLY SCALE"};
  for (const char* sc : scales)
    if (h.get(sc) <= 0) return Fail(error, std::string("field ") + sc + " missing or not positive");
  auto scale = [&](const char* key) { return static_cast<uint32_t>(h.get(key)); };
  const char* offsets[] = {"SPEED OFFSET", "EQUILIBRIUM OFFSET", "NODE OFFSET", "START YEAR"};
  for (const char* o : offsets)
    if (h.get(o) < std::numeric_limits<int32_t>::min() || h.get(o) > std::numeric_limits<int32_t>::max())
      return Fail(error, std::string("field ") + o + " out of range");
  const int64_t constituents = h.get("CONSTITUENTS"), years = h.get("NUMBER OF YEARS");
  if (constituents <= 0 || constituents > kMaxConstituents) return Fail(error, "no or too many constituents");
  if (years <= 0 || years > kMaxYears) return Fail(error, "no or too many years");
  if (constituents * years > kMaxYearlyValues) return Fail(error, "too many yearly values");
  if (h.get("NUMBER OF RECORDS") < 0) return Fail(error, "a negative number of records");
  const uint64_t records = static_cast<uint64_t>(h.get("NUMBER OF RECORDS"));

  // The tables, one after another behind the header and its checksum.
  uint64_t at = static_cast<uint64_t>(headerSize) + 4;
  auto take = [&](uint64_t length, const uint8_t** where) {
    if (length > size || at > size - length) return false;
    *where = bytes + at;
    at += length;
    return true;
  };
  auto width = [&](const char* key) -> uint64_t {
    const int64_t v = h.get(key);
    return v < 0 ? uint64_t{1} << 40 : static_cast<uint64_t>(v);  // a negative width fails `take`
  };
  auto typesOf = [&](const char* key) -> uint64_t {
    const int64_t v = h.get(key);
    return v < 0 ? uint64_t{1} << 40 : static_cast<uint64_t>(v);
  };
  std::vector<std::string> levelUnits, dirUnits, restrictions, tzfiles, countries, datums, legaleses;
  struct Table {
    std::vector<std::string>* names;
    uint64_t count;
    const char* widthKey;
    bool endMarker;
  };
  const Table tables[] = {
      {&levelUnits, typesOf("LEVEL UNIT TYPES"), "LEVEL UNIT SIZE", false},
      {&dirUnits, typesOf("DIRECTION UNIT TYPES"), "DIRECTION UNIT SIZE", false},
      {&restrictions, uint64_t{1} << bits("RESTRICTION BITS"), "RESTRICTION SIZE", true},
      {&tzfiles, uint64_t{1} << bits("TZFILE BITS"), "TZFILE SIZE", true},
      {&countries, uint64_t{1} << bits("COUNTRY BITS"), "COUNTRY SIZE", true},
      {&datums, uint64_t{1} << bits("DATUM BITS"), "DATUM SIZE", true},
      {&legaleses, uint64_t{1} << bits("LEGALESE BITS"), "LEGALESE SIZE", true},
  };
  for (const Table& t : tables) {
    const uint64_t w = width(t.widthKey);
    const uint8_t* p = nullptr;
    if (t.count > 0 && (w == 0 || t.count > (uint64_t{1} << 40) / w || !take(t.count * w, &p)))
      return Fail(error, std::string("table of ") + t.widthKey + " beyond the file");
    if (t.count > 0 && !Names(p, static_cast<std::size_t>(t.count), static_cast<std::size_t>(w), *t.names,
                              t.endMarker, error))
      return false;
  }
  const uint64_t nameWidth = width("CONSTITUENT SIZE");
  const uint8_t* p = nullptr;
  if (nameWidth == 0 || !take(static_cast<uint64_t>(constituents) * nameWidth, &p))
    return Fail(error, "constituent names beyond the file");
  if (!Names(p, static_cast<std::size_t>(constituents), static_cast<std::size_t>(nameWidth), out.constituents, false,
             error))
    return false;

  const uint64_t nc = static_cast<uint64_t>(constituents), ny = static_cast<uint64_t>(years);
  if (!take(BitsToBytes(nc * bits("SPEED BITS")), &p)) return Fail(error, "speeds beyond the file");
  {
    BitReader r(p, static_cast<std::size_t>(BitsToBytes(nc * bits("SPEED BITS"))));
    const int32_t offset = static_cast<int32_t>(h.get("SPEED OFFSET"));
    for (uint64_t c = 0; c < nc; ++c) {
      const int32_t raw = static_cast<int32_t>(r.Unsigned(bits("SPEED BITS")));
      out.speeds.push_back(static_cast<double>(int64_t{raw} + offset) / scale("SPEED SCALE"));
    }
  }
  auto yearly = [&](const char* bitsKey, const char* offsetKey, const char* scaleKey, std::vector<float>& v) {
    const uint64_t length = BitsToBytes(nc * ny * bits(bitsKey));
    if (!take(length, &p)) return false;
    BitReader r(p, static_cast<std::size_t>(length));
    const int32_t offset = static_cast<int32_t>(h.get(offsetKey));
    const float divisor = static_cast<float>(scale(scaleKey));
    v.reserve(static_cast<std::size_t>(nc * ny));
    for (uint64_t i = 0; i < nc * ny; ++i) {
      const int32_t raw = static_cast<int32_t>(r.Unsigned(bits(bitsKey)));
      v.push_back(static_cast<float>(static_cast<int32_t>(int64_t{raw} + offset)) / divisor);
    }
    return true;
  };
  if (!yearly("EQUILIBRIUM BITS", "EQUILIBRIUM OFFSET", "EQUILIBRIUM SCALE", out.equilibrium))
    return Fail(error, "equilibrium arguments beyond the file");
  if (!yearly("NODE BITS", "NODE OFFSET", "NODE SCALE", out.nodeFactor))
    return Fail(error, "node factors beyond the file");
  out.startYear = static_cast<int32_t>(h.get("START YEAR"));
  out.numberOfYears = static_cast<uint32_t>(years);

  // The records, each as long as its first field says.
  struct {
    uint32_t size, type, lat, lon, tz, station, country, restriction, legalese, date, dirUnit, direction, levelUnit,
        datumOffset, datum, time, months, confidence, constituent, amplitude, epoch, levelAdd, levelMultiply;
  } w{bits("RECORD SIZE BITS"), bits("RECORD TYPE BITS"), bits("LATITUDE BITS"), bits("LONGITUDE BITS"),
      bits("TZFILE BITS"), bits("STATION BITS"), bits("COUNTRY BITS"), bits("RESTRICTION BITS"), bits("LEGALESE BITS"),
      bits("DATE BITS"), bits("DIRECTION UNIT BITS"), bits("DIRECTION BITS"), bits("LEVEL UNIT BITS"),
      bits("DATUM OFFSET BITS"), bits("DATUM BITS"), bits("TIME BITS"), bits("MONTHS ON STATION BITS"),
      bits("CONFIDENCE VALUE BITS"), bits("CONSTITUENT BITS"), bits("AMPLITUDE BITS"), bits("EPOCH BITS"),
      bits("LEVEL ADD BITS"), bits("LEVEL MULTIPLY BITS")};
  const double latScale = scale("LATITUDE SCALE"), lonScale = scale("LONGITUDE SCALE");
  const float datumScale = static_cast<float>(scale("DATUM OFFSET SCALE"));
  const float ampScale = static_cast<float>(scale("AMPLITUDE SCALE")), epochScale = static_cast<float>(scale("EPOCH SCALE"));
  const float addScale = static_cast<float>(scale("LEVEL ADD SCALE"));
  const float mulScale = static_cast<float>(scale("LEVEL MULTIPLY SCALE"));
  for (uint64_t n = 0; n < records; ++n) {
    if (at >= size) return Fail(error, "record " + std::to_string(n) + " beyond the file");
    BitReader head(bytes + at, static_cast<std::size_t>(std::min<uint64_t>(size - at, 8)));
    const uint32_t length = head.Unsigned(w.size);
    if (!head.ok() || length == 0 || length > size - at)
      return Fail(error, "record " + std::to_string(n) + " of a length beyond the file");
    BitReader r(bytes + at, length);
    at += length;
    TcdStation st;
    st.recordNumber = static_cast<int32_t>(n);
    r.Unsigned(w.size);
    st.recordType = r.Unsigned(w.type);
    st.latitude = static_cast<double>(r.Signed(w.lat)) / latScale;
    st.longitude = static_cast<double>(r.Signed(w.lon)) / lonScale;
    const uint32_t tz = r.Unsigned(w.tz);
    st.tzfile = tz < tzfiles.size() ? tzfiles[tz] : "Unknown";
    st.name = r.String(kMaxName);
    st.referenceStation = r.Signed(w.station);
    r.Unsigned(w.country);
    r.String(0);  // source
    r.Unsigned(w.restriction);
    r.String(0);  // comments
    r.String(0);  // notes
    r.Unsigned(w.legalese);
    r.String(0);  // station id context
    r.String(0);  // station id
    r.Unsigned(w.date);
    r.String(0);  // extra fields
    r.Unsigned(w.dirUnit);
    r.Unsigned(w.direction);
    r.Unsigned(w.direction);
    const uint32_t units = r.Unsigned(w.levelUnit);
    st.levelUnits = units < levelUnits.size() ? levelUnits[units] : "Unknown";
    if (st.recordType == 1) {
      st.datumOffset = static_cast<float>(r.Signed(w.datumOffset)) / datumScale;
      r.Unsigned(w.datum);
      st.zoneOffset = r.Signed(w.time);
      r.Unsigned(w.date);
      r.Unsigned(w.months);
      r.Unsigned(w.date);
      r.Unsigned(w.confidence);
      const uint32_t count = r.Unsigned(w.constituent);
      bool ordered = true;
      for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t c = r.Unsigned(w.constituent);
        const float amplitude = static_cast<float>(r.Unsigned(w.amplitude)) / ampScale;
        const float epoch = static_cast<float>(r.Unsigned(w.epoch)) / epochScale;
        if (c >= nc || !r.ok()) continue;
        if (!st.terms.empty() && st.terms.back().constituent >= c) ordered = false;
        st.terms.push_back({c, amplitude, epoch});
      }
      if (!ordered) {
        // Each constituent once, the last given winning, as libtcd stores them.
        std::stable_sort(st.terms.begin(), st.terms.end(),
                         [](const TcdStation::Term& a, const TcdStation::Term& b) { return a.constituent < b.constituent; });
        std::vector<TcdStation::Term> unique;
        for (const auto& t : st.terms) {
          if (!unique.empty() && unique.back().constituent == t.constituent)
            unique.back() = t;
          else
            unique.push_back(t);
        }
        st.terms = std::move(unique);
      }
    } else if (st.recordType == 2) {
      st.minTimeAdd = r.Signed(w.time);
      st.minLevelAdd = static_cast<float>(r.Signed(w.levelAdd)) / addScale;
      st.minLevelMultiply = static_cast<float>(static_cast<int32_t>(r.Unsigned(w.levelMultiply))) / mulScale;
      st.maxTimeAdd = r.Signed(w.time);
      st.maxLevelAdd = static_cast<float>(r.Signed(w.levelAdd)) / addScale;
      st.maxLevelMultiply = static_cast<float>(static_cast<int32_t>(r.Unsigned(w.levelMultiply))) / mulScale;
      r.Signed(w.time);  // flood begins
      r.Signed(w.time);  // ebb begins
    }
    if (!r.ok()) return Fail(error, "record " + std::to_string(n) + " longer than its length");
    // Other record types are not stations of ours; their length still holds.
    if (st.recordType == 1 || st.recordType == 2) out.stations.push_back(std::move(st));
  }
  return true;
}

bool ReadTcdFile(const std::filesystem::path& file, TcdData& out, std::string* error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return Fail(error, "cannot be read");
  if (size > kMaxFileSize) return Fail(error, "larger than any harmonics file");
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || static_cast<std::size_t>(in.gcount()) != bytes.size()) return Fail(error, "cannot be read");
  return ReadTcd(bytes.data(), bytes.size(), out, error);
}

}  // namespace qm::tide
