// Error mode, screen cursor and message pump on Win32: the system's own, with the state kept
// where callers read it back.
#include "platform/system_state.h"

#include "platform/win32/system.h"

#include <atomic>

namespace qv::platform {
namespace {

std::atomic<int16_t> screen_cursor{kCursorDefault};
std::atomic<uint64_t> pump_passes{0};

}  // namespace

unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

unsigned ErrorMode() { return ::GetErrorMode(); }

int16_t ScreenCursor() { return screen_cursor.load(); }

void SetScreenCursor(int16_t cursor) {
  screen_cursor.store(cursor);
  HCURSOR shown = LoadCursorA(nullptr, cursor == kCursorHourGlass ? IDC_WAIT : IDC_ARROW);
  ::SetCursor(shown);
}

void ProcessMessages() {
  pump_passes.fetch_add(1, std::memory_order_relaxed);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit request belongs to the host's own loop: put it back for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

uint64_t MessagePumpPasses() { return pump_passes.load(std::memory_order_relaxed); }

}  // namespace qv::platform
