// Presenter selection and the headless presenter.
#include "platform/dialog.h"

#ifdef _WIN32
#include <io.h>
#define STDERR_FILENO 2
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/terminal_presenter.h"

namespace qv::platform {
namespace {

std::mutex handler_mutex;
QuorvaneDialogHandler host_handler = nullptr;
void *host_context = nullptr;

constexpr size_t kPasswordBufferSize = 256;
// A pipe that reports itself writable takes at least this much without blocking.
constexpr size_t kAtomicPipeWrite = 4096;
constexpr int kStderrWaitMs = 100;

// Writes `text` in chunks, each only once the descriptor is ready for it; what a reader that
// has stopped reading cannot take within a short wait is dropped, so the answer never blocks.
void WriteWithoutBlocking(int fd, std::string_view text) {
  std::fflush(stderr);
#ifdef _WIN32
  // Windows pipes cannot be asked whether they take more; the text is already cut.
  (void)::_write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
  while (!text.empty()) {
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, kStderrWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLOUT) == 0) return;
    ssize_t n = ::write(fd, text.data(), std::min(text.size(), kAtomicPipeWrite));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
#endif
}

}  // namespace

int ButtonResult(int button) {
  static constexpr int kResults[] = {
      QUORVANE_RESULT_YES,    QUORVANE_RESULT_NO,    QUORVANE_RESULT_OK,  QUORVANE_RESULT_CANCEL,
      QUORVANE_RESULT_ABORT,  QUORVANE_RESULT_RETRY, QUORVANE_RESULT_IGNORE, QUORVANE_RESULT_ALL,
      QUORVANE_RESULT_NO_TO_ALL, QUORVANE_RESULT_YES_TO_ALL};
  if (button < 0 || button >= static_cast<int>(std::size(kResults))) return 0;
  return kResults[button];
}

std::string ButtonCaption(const DialogRequest &request, int button) {
  static constexpr const char *kCaptions[] = {"&Yes",  "&No",      "&OK",     "&Cancel",  "&Abort", "&Retry",
                                              "&Ignore", "CancelAll", "NoToAll", "YesToAll", "&Help"};
  if (button < 0 || button >= static_cast<int>(std::size(kCaptions))) return {};
  if (static_cast<size_t>(button) < request.captions.size() && !request.captions[button].empty())
    return request.captions[button];
  return kCaptions[button];
}

void SetDialogHandler(QuorvaneDialogHandler handler, void *context) {
  std::lock_guard<std::mutex> lock(handler_mutex);
  host_handler = handler;
  host_context = context;
}

DialogAnswer PresentHeadless(const DialogRequest &request) {
  // Standard error may be a terminal: the texts go out made safe, and cut, so that a huge
  // message cannot fill a pipe nobody reads.
  std::string line = TerminalSafeText(request.title, 1024) + ": " +
                     TerminalSafeText(request.message, kTerminalMessageLimit) + "\n";
  WriteWithoutBlocking(STDERR_FILENO, line);
  DialogAnswer answer;
  if (request.cancel_button >= 0 && (request.buttons >> request.cancel_button & 1u))
    answer.modal_result = ButtonResult(request.cancel_button);
  else if (request.default_button >= 0 && (request.buttons >> request.default_button & 1u))
    answer.modal_result = ButtonResult(request.default_button);
  else
    answer.modal_result = QUORVANE_RESULT_OK;
  return answer;
}

DialogAnswer PresentDialog(const DialogRequest &request) {
  QuorvaneDialogHandler handler;
  void *context;
  {
    std::lock_guard<std::mutex> lock(handler_mutex);
    handler = host_handler;
    context = host_context;
  }
  if (handler != nullptr) {
    std::vector<char> password(kPasswordBufferSize, '\0');
    QuorvaneDialog dialog{};
    dialog.kind = request.kind;
    dialog.title = request.title.c_str();
    dialog.message = request.message.c_str();
    dialog.buttons = request.buttons;
    dialog.default_button = request.default_button;
    dialog.cancel_button = request.cancel_button;
    if (request.kind == QUORVANE_DIALOG_PASSWORD) {
      dialog.password = password.data();
      dialog.password_size = password.size();
    }
    DialogAnswer answer;
    int result = handler(context, &dialog);
    answer.modal_result = result >= 1 && result <= 10 ? result : QUORVANE_RESULT_CANCEL;
    password.back() = '\0';  // a handler that filled the whole buffer still ends the text
    answer.password = password.data();
    return answer;
  }
  DialogAnswer answer;
  if (PresentOnTerminal(request, answer)) return answer;
  return PresentHeadless(request);
}

}  // namespace qv::platform
