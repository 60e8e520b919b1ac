// Entry times.
#include "sinks.h"

#include <ctime>

namespace unzeng {

std::optional<FileTimes> EntryTime(const Entry &e) {
  if (e.mtime) return FileTimes{*e.mtime, e.mtime_nsec};
  if (e.dos_date == 0) return std::nullopt;
  std::tm tm{};
  tm.tm_year = ((e.dos_date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((e.dos_date >> 5) & 0x0F) - 1;
  tm.tm_mday = e.dos_date & 0x1F;
  tm.tm_hour = (e.dos_time >> 11) & 0x1F;
  tm.tm_min = (e.dos_time >> 5) & 0x3F;
  tm.tm_sec = (e.dos_time & 0x1F) * 2;
  tm.tm_isdst = -1;  // MS-DOS times are local times
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return FileTimes{static_cast<int64_t>(t), 0};
}

}  // namespace unzeng
