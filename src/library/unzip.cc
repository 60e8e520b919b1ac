// Unzip: one zip component, created and freed within the call, one call at a time.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "library/library.h"
#include "zip/archive/compatible_names.h"
#include "zip/component/zip_component.h"

namespace qv::library {
namespace {

// One Unzip at a time in the process: the engine runs one extraction at a time (a second one
// is answered busy), and every component operation replaces process-wide state (the text
// hook). A call from another thread waits for its turn. A call on the thread that holds the
// turn comes from inside the running call (one of its dialog handlers): it does not wait, which
// would never end, and goes on as before, so that the engine answers it busy.
class UnzipTurn {
 public:
  UnzipTurn() {
    if (owner_.load() == std::this_thread::get_id()) return;
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    held_ = true;
  }
  ~UnzipTurn() {
    if (!held_) return;
    owner_.store(std::thread::id());
    mutex_.unlock();
  }
  UnzipTurn(const UnzipTurn &) = delete;
  UnzipTurn &operator=(const UnzipTurn &) = delete;

 private:
  static std::mutex mutex_;
  static std::atomic<std::thread::id> owner_;
  bool held_ = false;
};

std::mutex UnzipTurn::mutex_;
std::atomic<std::thread::id> UnzipTurn::owner_;

}  // namespace

void UnzipWith(zip::TZipComponent &component, const std::string &archive, const std::string &dest,
               const std::string &spec) {
  UnzipTurn turn;
  // Without the compatible part names the join would look for name001.zip and fail on a set
  // named name.z01 ... name.zip.
  if (zip::UsesCompatiblePartNames(archive)) component.SpanOptions |= 1u << zip::spCompatName;
  component.SetZipFileName(archive);
  component.ExtrBaseDir = dest;
  component.FSpecArgs().push_back(spec);
  component.ExtrOptions = 1u << zip::ExtrDirNames | 1u << zip::ExtrOverWrite;
  component.LoadUnzipEngine();
  component.ExtractFiles();
  component.UnloadUnzipEngine();
}

std::string RunUnzip(const std::string &archive, const std::string &dest, const std::string &spec) {
  // The component is freed on every path out, also when a drive error or an engine-load
  // failure other than a zip error passes out of it.
  auto component = std::make_unique<zip::TZipComponent>(nullptr);
  UnzipWith(*component, archive, dest, spec);
  const zip::ExtractOutcome &outcome = component->Outcome();
  return outcome.Failed() ? std::string(kUnzipFailureClass) + ": " + outcome.Summary() : std::string();
}

}  // namespace qv::library
