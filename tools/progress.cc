#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "terminal.h"

namespace qv::tools {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  if (seconds < 0) seconds = 0;
  auto total = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (total >= 360000)
    std::snprintf(text, sizeof text, ">99h");
  else if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  return text;
}

}  // namespace

std::string ProgressBar::HumanBytes(std::uint64_t bytes) {
  static const char *const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressBar::Line(const ProgressState &s, int columns, double elapsed) {
  // One column short of the width: a line that reaches the last column wraps on some terminals.
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const double fraction =
      s.bytes_total > 0 ? static_cast<double>(s.bytes_done) / static_cast<double>(s.bytes_total)
      : s.items_total > 0 ? static_cast<double>(s.items_done) / static_cast<double>(s.items_total)
                          : 0.0;
  const double shown = fraction > 1 ? 1 : fraction;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(shown * 100));

  // The figures by importance: a narrow terminal drops them from the end.
  std::vector<std::string> figures;
  figures.push_back(std::to_string(s.items_done) + "/" + std::to_string(s.items_total));
  // "5.8/18.9 MiB" when both are in the same unit, else "512 KiB/1.2 GiB".
  std::string done = HumanBytes(s.bytes_done), total = HumanBytes(s.bytes_total);
  const std::size_t done_unit = done.rfind(' '), total_unit = total.rfind(' ');
  if (done.substr(done_unit) == total.substr(total_unit)) done.resize(done_unit);
  figures.push_back(done + "/" + total);
  const double speed = elapsed > 0.2 ? static_cast<double>(s.bytes_done) / elapsed : 0;
  figures.push_back(speed > 0 ? HumanBytes(static_cast<std::uint64_t>(speed)) + "/s" : "--/s");
  if (speed > 0 && s.bytes_total > s.bytes_done)
    figures.push_back("ETA " + Duration(static_cast<double>(s.bytes_total - s.bytes_done) / speed));
  else
    figures.push_back("ETA --:--");

  // The name keeps some room before the less important figures take it.
  const std::string name = s.name.empty() ? std::string() : Escaped(s.name);
  const std::size_t name_reserve = name.empty() ? 0 : 2 + std::min<std::size_t>(DisplayColumns(name), 16);
  std::string stats = percent;
  if (stats.size() > width) return std::string();
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const std::size_t reserve = i == 0 ? 0 : name_reserve;  // the counts come before the name
    if (stats.size() + 2 + figures[i].size() + reserve > width) break;
    stats += "  " + figures[i];
  }
  // The bar between the percentage and the figures when there is room, then the name.
  std::size_t room = width - stats.size();
  // Chosen by the width alone, so that the line does not jump as the figures grow.
  std::size_t cells = width >= 119 ? 20 : width >= 99 ? 10 : 0;
  if (room < cells + 3 + name_reserve) cells = 0;
  std::string line = stats.substr(0, 4);
  if (cells > 0) {
    std::size_t filled = static_cast<std::size_t>(shown * static_cast<double>(cells));
    line += " [" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
    room -= cells + 3;
  }
  line += stats.substr(4);
  if (room >= 2 + 5 && !name.empty()) line += "  " + ShortenMiddle(name, room - 2);
  return line;
}

ProgressBar::ProgressBar(int fd, bool enabled)
    : fd_(fd), enabled_(enabled && IsTerminal(fd)), start_(std::chrono::steady_clock::now()) {
  if (!enabled_) return;
  columns_ = TerminalColumns(fd_);
  resizes_ = std::make_unique<TerminalResizes>();
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(const ProgressState &state) {
  if (!enabled_ || (state.items_total == 0 && state.bytes_total == 0)) return;  // nothing known yet
  const auto now = std::chrono::steady_clock::now();
  // Also after Clear(): a message between two drawings does not make the bar draw sooner.
  if (last_draw_.time_since_epoch().count() != 0 && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  // The line drawn last is cleared at the width it was drawn for.
  std::string out = ClearLineText(Columns());
  if (resizes_ != nullptr && resizes_->Changed()) columns_ = TerminalColumns(fd_);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  out += Line(state, Columns(), elapsed);
  WriteTerminal(fd_, out);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  WriteTerminal(fd_, ClearLineText(Columns()));
  drawn_ = false;
}

void ProgressBar::Finish() {
  Clear();
  enabled_ = false;
}

}  // namespace qv::tools
