// libFuzzer target: arbitrary bytes as a harmonics file, read, added to the
// tide catalogue and predicted from. Built with clang by this folder's
// CMakeLists.txt.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tide/TcdReader.h"
#include "platform/tide/TideData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::tide::TcdData tcd;
  std::string why;
  if (!qm::tide::ReadTcd(data, size, tcd, &why)) return 0;
  const int year = tcd.startYear + static_cast<int>(tcd.numberOfYears / 2);
  qm::tide::Unload();
  qm::tide::AppendHarmonics(std::move(tcd));
  // Heights of every station at one instant, and a day's curve of the first.
  if (year > 0 && year < 10000 && qm::tide::IsRealDate(year, 6, 1)) {
    const double t = double(qm::tide::DaysFromCivil(year, 6, 1)) * 24.0;
    // Every station of a small file; of the world file, its first and last.
    const std::size_t n = qm::tide::Stations().size();
    std::vector<double> heights;
    if (n <= 50) qm::tide::HeightsAt(t, heights);
    std::vector<double> curve;
    for (std::size_t i : {std::size_t{0}, n - 1})
      if (i < n) qm::tide::Curve(i, t, 0.5, 49, curve);
  }
  qm::tide::Unload();
  return 0;
}
