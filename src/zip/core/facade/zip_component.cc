// The zip component: construction, guards, the copy-in and copy-back around each operation, and
// the translations of the self-extractor properties.
#include "zip/core/facade/zip_component.h"

#include "zip/engine/driver.h"

namespace qv::zip {
namespace {

// Fronts a worker that does the zip work. Handlers and options live in the component's own fields
// and reach the worker when an operation starts. After a guard has let the call through, Operate
// copies them in, runs the engine call and copies the file lists back. The flag operation_running_
// is raised by the copy-in and lowered by the copy-back, which is what turns away a call made from
// inside an event handler. The password is different: it is read and written directly on the
// worker.
constexpr int32_t kRejected = -255;
constexpr uint32_t kMaxPasswordReqCount = 15;
// The platform application object's window handle (0 on POSIX).
constexpr uintptr_t kApplicationWindow = 0;

}  // namespace

TCustomZipComponent::TCustomZipComponent(void *owner)
    : owner_(owner), worker_(std::make_unique<TZipWorker>()) {
  active_ = false;
  operation_running_ = false;
  owner_window_ = kApplicationWindow;
  active_ = true;
  worker_->SwitchActive(true);
}

TCustomZipComponent::~TCustomZipComponent() {
  // Before destruction: no directory reading may start while the parts go.
  if (worker_) worker_->SwitchActive(false);
  // The worker may still hold this component as EventSender, so it goes while the component's
  // fields still exist.
  worker_.reset();
  fspec_args_.clear();
  fspec_args_excl_.clear();
}

void TCustomZipComponent::Loaded() { worker_->SwitchActive(active_); }

void TCustomZipComponent::SetActive(bool value) {
  active_ = value;
  worker_->SwitchActive(value);
}

void TCustomZipComponent::SetPasswordReqCount(uint32_t value) {
  if (value == password_req_count_) return;
  // Larger values are clamped, so 40 is stored as 15. The worker gets the new count at the next
  // copy-in.
  password_req_count_ = value > kMaxPasswordReqCount ? kMaxPasswordReqCount : value;
}

std::string TCustomZipComponent::VersionInfo() const { return worker_->VersionInfo; }
std::string TCustomZipComponent::ZipFileName() const { return worker_->ZipFileName; }
std::string TCustomZipComponent::Password() const { return worker_->Password; }
void TCustomZipComponent::SetPassword(const std::string &value) { worker_->Password = value; }

bool TCustomZipComponent::CheckNotBusy() {
  if (!operation_running_) return true;
  worker_->NoteReentry();
  return false;
}

bool TCustomZipComponent::CanOperate() {
  if (!active_) return false;
  // Reached only when active, so a call on an inactive component is refused without being noted as
  // a re-entry.
  return CheckNotBusy();
}

void TCustomZipComponent::CopySettingsIn() {
  TZipWorker &w = *worker_;
  operation_running_ = true;
  w.EventSender = this;
  w.OnCheckTerminate = OnCheckTerminate;
  w.OnItemProgress = OnItemProgress;
  w.OnMessage = OnMessage;
  w.OnProgress = OnProgress;
  w.OnProgressDetails = OnProgressDetails;
  w.OnTick = OnTick;
  w.OnTotalProgress = OnTotalProgress;
  w.OnZipDialog = OnZipDialog;
  // Unlike the assignments around it, this reaches beyond the worker: lookups on other threads use
  // the hook too.
  SetMessageHook(OnZipStr);
  w.OnCopyZipOverwrite = OnCopyZipOverwrite;
  w.OnCRC32Error = OnCRC32Error;
  w.OnDirUpdate = OnDirUpdate;
  w.OnExtractOverwrite = OnExtractOverwrite;
  w.OnExtractSkipped = OnExtractSkipped;
  w.OnFileComment = OnFileComment;
  w.OnFileExtra = OnFileExtra;
  w.OnNewName = OnNewName;
  w.OnPasswordError = OnPasswordError;
  w.OnSetAddName = OnSetAddName;
  w.OnSetExtName = OnSetExtName;
  w.OnSetNewName = OnSetNewName;
  w.OnGetNextDisk = OnGetNextDisk;
  w.OnStatusDisk = OnStatusDisk;
  w.KeepFreeOnAllDisks = KeepFreeOnAllDisks;
  w.KeepFreeOnDisk1 = KeepFreeOnDisk1;
  w.MaxVolumeSize = MaxVolumeSize;
  w.MinFreeVolumeSize = MinFreeVolumeSize;
  w.SpanOptions = SpanOptions;
  w.ConfirmErase = ConfirmErase;
  w.AddCompLevel = AddCompLevel;
  w.AddFrom = AddFrom;
  w.AddOptions = AddOptions;
  w.AddStoreSuffixes = AddStoreSuffixes;
  w.StoreExtAddStoreSuffixes(ExtAddStoreSuffixes);
  w.CodePage = CodePage;
  w.ExtrBaseDir = ExtrBaseDir;
  w.ExtrOptions = ExtrOptions;
  w.Unattended = Unattended;
  w.Verbose = Verbose;
  w.Trace = Trace;
  w.SetDLLDirectory(DLLDirectory);
  w.TempDir = TempDir;
  // Cleared here because BeginOperation, called last, only raises this flag, when the operation
  // runs off the main thread.
  w.NotMainThread = false;
  *w.FSpecArgs = fspec_args_;
  *w.FSpecArgsExcl = fspec_args_excl_;
  w.OwnerWindow = owner_window_;
  w.HowToDelete = HowToDelete;
  w.StorePasswordReqCount(password_req_count_);
  w.RootDir = RootDir;
  w.Unattended = Unattended;
  w.UseDirOnlyEntries = UseDirOnlyEntries;
  w.BeginOperation();
}

// Only the two argument lists return to the component. A change made on the worker to another
// copied setting is overwritten by the next copy-in.
void TCustomZipComponent::CopySettingsBack() {
  TZipWorker &w = *worker_;
  w.EndOperation();
  operation_running_ = false;
  fspec_args_ = *w.FSpecArgs;
  fspec_args_excl_ = *w.FSpecArgsExcl;
}

template <typename Op>
auto TCustomZipComponent::Operate(Op &&op) {
  CopySettingsIn();
  struct Back {
    TCustomZipComponent *self;
    // Doing the copy-back in a destructor makes it happen when op throws as well as when it
    // returns.
    ~Back() { self->CopySettingsBack(); }
  } back{this};
  return op();
}

int32_t TCustomZipComponent::ExtractFiles() {
  if (!CanOperate()) return kRejected;
  return Operate([&] { return zip::ExtractFiles(*worker_); });
}

int32_t TCustomZipComponent::LoadUnzipEngine() {
  if (!CanOperate()) return kRejected;
  return Operate([&] { return zip::LoadUnzipEngine(*worker_); });
}

void TCustomZipComponent::UnloadUnzipEngine() {
  // There is no copy-in here, so the worker keeps the settings it already has. A refusal is
  // silent, as there is no result to carry it.
  if (CanOperate()) zip::UnloadUnzipEngine(*worker_);
}

void TCustomZipComponent::SetZipFileName(const std::string &value) {
  // Only a running operation blocks this, so the name can be set while the component is inactive.
  if (!CheckNotBusy()) return;
  Operate([&] { worker_->AssignZipFileName(value); });
}

}  // namespace qv::zip
