#include "platform/tide/TideLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libnova/solar.h>

#include "platform/tide/TideData.h"

using qm::tide::Stations;

int TD_LoadDataFiles(const char* folder) {
  return qm::tide::LoadFolder(folder ? folder : "") ? 0 : -1;
}

void TD_DoneTides() { qm::tide::Unload(); }

int TD_GetNumPorts() { return static_cast<int>(Stations().size()); }

int TD_GetTidePoint(int index, IndexFileStruct* out) {
  if (!out) return -1;
  std::memset(out, 0, sizeof *out);
  if (index < 0 || index >= TD_GetNumPorts()) return -1;
  const qm::tide::Station& s = Stations()[std::size_t(index)];
  out->type = s.subordinate ? 2 : 1;
  out->lat = s.latMinutes;
  out->lon = s.lonMinutes;
  out->timeZone = static_cast<int16_t>(s.zone);
  std::strncpy(out->name, s.name.c_str(), sizeof out->name - 1);
  return 0;
}

TideWave::TideWave(int16_t latMinutes, int16_t lonMinutes, const char* dataPath, void*)
    : dataPath_(dataPath ? dataPath : "") {
  const auto& st = Stations();
  for (std::size_t i = 0; i < st.size(); ++i) {
    if (st[i].latMinutes == latMinutes && st[i].lonMinutes == lonMinutes) {
      station_ = static_cast<int>(i);
      PortLat = st[i].latMinutes;
      portLon_ = st[i].lonMinutes;
      zone_ = st[i].zone;
      break;
    }
  }
}

TideWave::~TideWave() = default;

bool TideWave::Calculate(double step, int day, int month, int year) {
  points_.clear();
  sunRise_ = sunSet_ = twilightBegin_ = twilightEnd_ = Event{};
  step_ = step;
  Month = month;
  // A station that went away with an unload or reload is not used.
  if (station_ < 0 || std::size_t(station_) >= Stations().size() ||
      Stations()[std::size_t(station_)].latMinutes != PortLat ||
      Stations()[std::size_t(station_)].lonMinutes != portLon_)
    return false;
  if (!std::isfinite(step) || step < 0.001 || step > 24.0) return false;
  if (!qm::tide::IsRealDate(year, month, day)) return false;
  const int n = static_cast<int>(std::floor(24.0 / step + 1e-9)) + 1;
  // Local standard midnight in UTC: standard time = UTC - z.
  const double dayStart = double(qm::tide::DaysFromCivil(year, month, day)) * 24.0 + zone_;
  if (!qm::tide::Curve(std::size_t(station_), dayStart, step, n, points_)) return false;
  ComputeSun(dayStart);
  return true;
}

void TideWave::ComputeSun(double dayStart) {
  const qm::tide::Station& s = Stations()[std::size_t(station_)];
  ln_lnlat_posn observer{s.lon, s.lat};  // east and north positive
  auto toEvent = [dayStart](double jd, Event& ev) {
    const double local = (jd - 2440587.5) * 24.0 - dayStart;
    if (!(local >= 0.0 && local < 24.0)) return false;
    int minutes = static_cast<int>(std::lround(local * 60.0));
    minutes = std::min(minutes, 24 * 60 - 1);
    if (ev.hour >= 0 && ev.hour * 60 + ev.minute <= minutes) return true;
    ev.hour = minutes / 60;
    ev.minute = minutes % 60;
    return true;
  };
  // Events of the UT days around the local day, kept when they fall in it.
  const double jd0 = 2440587.5 + std::floor(dayStart / 24.0);
  for (int k = -1; k <= 1; ++k) {
    ln_rst_time rst{};
    if (ln_get_solar_rst_horizon(jd0 + k + 0.5, &observer, LN_SOLAR_STANDART_HORIZON, &rst) == 0) {
      toEvent(rst.rise, sunRise_);
      toEvent(rst.set, sunSet_);
    }
    if (ln_get_solar_rst_horizon(jd0 + k + 0.5, &observer, LN_SOLAR_CIVIL_HORIZON, &rst) == 0) {
      toEvent(rst.rise, twilightBegin_);
      toEvent(rst.set, twilightEnd_);
    }
  }
}

const char* TideWave::GetPortName() const {
  if (station_ < 0 || std::size_t(station_) >= Stations().size()) return "";
  return Stations()[std::size_t(station_)].name.c_str();
}

int TideWave::GetNumPoints() const { return static_cast<int>(points_.size()); }

double TideWave::GetPoint(int i) const {
  if (i < 0 || std::size_t(i) >= points_.size()) return 0.0;
  return points_[std::size_t(i)];
}

double TideWave::GetStep() const { return step_; }

double TideWave::GetMaxValue(int* index) const {
  const auto it = std::max_element(points_.begin(), points_.end());
  if (index) *index = it == points_.end() ? 0 : static_cast<int>(it - points_.begin());
  return it == points_.end() ? 0.0 : *it;
}

double TideWave::GetMinValue(int* index) const {
  const auto it = std::min_element(points_.begin(), points_.end());
  if (index) *index = it == points_.end() ? 0 : static_cast<int>(it - points_.begin());
  return it == points_.end() ? 0.0 : *it;
}

int16_t TideWave::GetPortLat() const { return PortLat; }
int16_t TideWave::GetPortLon() const { return portLon_; }
int TideWave::GetTimeZone() const { return zone_; }

namespace {
void Put(int h, int m, int* hour, int* minute) {
  if (hour) *hour = h;
  if (minute) *minute = h < 0 ? 0 : m;
}
}  // namespace

void TideWave::GetSunRize(int* hour, int* minute) const { Put(sunRise_.hour, sunRise_.minute, hour, minute); }
void TideWave::GetSunSet(int* hour, int* minute) const { Put(sunSet_.hour, sunSet_.minute, hour, minute); }
void TideWave::GetBeginTwilight(int* hour, int* minute) const {
  Put(twilightBegin_.hour, twilightBegin_.minute, hour, minute);
}
void TideWave::GetEndTwilight(int* hour, int* minute) const {
  Put(twilightEnd_.hour, twilightEnd_.minute, hour, minute);
}
