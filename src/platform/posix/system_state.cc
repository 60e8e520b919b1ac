// Error mode, screen cursor and message pump: state only, since POSIX has no such things.
#include "platform/system_state.h"

#include <atomic>

namespace qv::platform {
namespace {

std::atomic<unsigned> error_mode{0};
std::atomic<int16_t> screen_cursor{kCursorDefault};
std::atomic<uint64_t> pump_passes{0};

}  // namespace

unsigned SetErrorMode(unsigned mode) { return error_mode.exchange(mode); }
unsigned ErrorMode() { return error_mode.load(); }

int16_t ScreenCursor() { return screen_cursor.load(); }
void SetScreenCursor(int16_t cursor) { screen_cursor.store(cursor); }

void ProcessMessages() { pump_passes.fetch_add(1, std::memory_order_relaxed); }
uint64_t MessagePumpPasses() { return pump_passes.load(std::memory_order_relaxed); }

}  // namespace qv::platform
