// The zip component: construction, guards, the copy-in and copy-back around each operation, and
// the translations of the self-extractor properties.
#include "zip/component/zip_component.h"

#include "zip/engine/driver.h"

namespace qv::zip {
namespace {

// Puts a guarded, settings-holding front before the zip worker. An operation first passes the
// guards for active state and re-entry, then Operate pushes settings and handlers into the worker,
// runs the call and brings the file lists back. The running flag spans that whole stretch, so a
// handler calling back in is turned away. Archive name, password and version text live in the
// worker itself, and the self-extractor settings live in one object that the worker also points
// to, so neither group takes part in the copying.
constexpr int32_t kRejected = -255;
constexpr uint32_t kMaxPasswordReqCount = 15;
// The platform application object's window handle (0 on POSIX).
constexpr uintptr_t kApplicationWindow = 0;

// SFXMessage marker characters.
constexpr char kMarkOkCancel = '\x01';
constexpr char kMarkYesNo = '\x02';

// Published SFXOpts member -> OptionBits bit; SFXCheckSize has no bit.
struct OptionBit {
  // An ordinal used as a shift count, whereas bit is a ready mask.
  SFXOpt member;
  uint16_t bit;
};
// Both translation directions walk these pairs and OR the results, so row order is free but each
// pairing matters.
constexpr OptionBit kOptionBits[] = {{SFXAskCmdLine, kSfxAskCmdLine},
                                     {SFXAskFiles, kSfxAskFiles},
                                     {SFXHideOverWriteBox, kSfxHideOverWriteBox},
                                     {SFXAutoRun, kSfxAutoRun},
                                     {SFXNoSuccessMsg, kSfxNoSuccessMsg}};

}  // namespace

TCustomZipComponent::TCustomZipComponent(TComponent *owner)
    : TComponent(owner), worker_(std::make_unique<TZipWorker>()) {
  active_ = false;
  operation_running_ = false;
  owner_window_ = kApplicationWindow;
  sfx_ = std::make_unique<TCustomZipSFX>(this);
  // The worker gets a raw pointer while sfx_ keeps ownership, so the settings object must outlive
  // the worker.
  worker_->SFXSettings = sfx_.get();
  active_ = true;
  worker_->SwitchActive(true);
}

TCustomZipComponent::~TCustomZipComponent() {
  // Before destruction: no directory reading may start while the parts go.
  if (worker_) worker_->SwitchActive(false);
  // The worker goes before sfx_, whose object it points to; the default reverse order of members
  // would destroy sfx_ first.
  worker_.reset();
  fspec_args_.clear();
  fspec_args_excl_.clear();
  sfx_.reset();
}

void TCustomZipComponent::Loaded() { worker_->SwitchActive(active_); }

// Reaches the worker at once, because the copy-in does not carry the active state.
void TCustomZipComponent::SetActive(bool value) {
  active_ = value;
  worker_->SwitchActive(value);
}

// Values above the limit are clamped, so 40 is kept as 15, while 0 stays 0. The worker sees the
// result at the next copy-in.
void TCustomZipComponent::SetPasswordReqCount(uint32_t value) {
  if (value == password_req_count_) return;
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

// The active test comes first, so a call on an inactive component is rejected without being noted
// as a re-entry.
bool TCustomZipComponent::CanOperate() {
  if (!active_) return false;
  return CheckNotBusy();
}

void TCustomZipComponent::CopySettingsIn() {
  TZipWorker &w = *worker_;
  // Set before anything is handed over, so the guards already reject calls during the rest of the
  // copy-in.
  operation_running_ = true;
  w.EventSender = this;
  w.OnCheckTerminate = OnCheckTerminate;
  w.OnItemProgress = OnItemProgress;
  // Every report also reaches the worker's outcome, which a host without dialogs reads.
  w.OnMessage = [outcome = &w.Outcome, handler = OnMessage](TObject *sender, int32_t code,
                                                            const std::string &text) {
    // Recorded before the handler runs, so the report survives a handler that raises.
    outcome->Report(code, text);
    if (handler) handler(sender, code, text);
  };
  w.OnProgress = OnProgress;
  w.OnProgressDetails = OnProgressDetails;
  w.OnTick = OnTick;
  w.OnTotalProgress = OnTotalProgress;
  w.OnZipDialog = OnZipDialog;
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
  w.NotMainThread = false;
  *w.FSpecArgs = fspec_args_;
  *w.FSpecArgsExcl = fspec_args_excl_;
  w.OwnerWindow = owner_window_;
  w.HowToDelete = HowToDelete;
  w.StorePasswordReqCount(password_req_count_);
  w.RootDir = RootDir;
  w.UseDirOnlyEntries = UseDirOnlyEntries;
  // Comes last so that the worker begins with every setting in place. Plain settings a handler
  // changes on the component from here on wait for the next copy-in.
  w.BeginOperation();
}

void TCustomZipComponent::CopySettingsBack() {
  TZipWorker &w = *worker_;
  w.EndOperation();
  operation_running_ = false;
  // Overwrites the component's lists with the worker's, so changes a handler made to them during
  // the operation are lost.
  fspec_args_ = *w.FSpecArgs;
  fspec_args_excl_ = *w.FSpecArgsExcl;
}

template <typename Op>
auto TCustomZipComponent::Operate(Op &&op) {
  CopySettingsIn();
  // The destructor does the copy-back, which covers both a normal return and an exception from op.
  struct Back {
    TCustomZipComponent *self;
    ~Back() { self->CopySettingsBack(); }
  } back{this};
  // The result is evaluated before back is destroyed, so an ErrorCode returned by op is read
  // before EndOperation runs.
  return op();
}

int32_t TCustomZipComponent::ExtractFiles() {
  if (!CanOperate()) return kRejected;
  return Operate([&] { return zip::ExtractFiles(*worker_); });
}

int32_t TCustomZipComponent::ExtractFileToStream(const std::string &entry) {
  if (!CanOperate()) return kRejected;
  // Must precede Operate, whose copy-in passes this list to the worker. The caller's earlier list
  // is replaced and not restored afterwards.
  fspec_args_.assign(1, entry);
  return Operate([&] {
    zip::Extract(*worker_, kExtractEntryToMemory, nullptr);
    return worker_->ErrorCode;
  });
}

int32_t TCustomZipComponent::LoadUnzipEngine() {
  if (!CanOperate()) return kRejected;
  return Operate([&] { return zip::LoadUnzipEngine(*worker_); });
}

// Runs without Operate, so no settings are copied and no running flag is set; a rejected call
// returns silently.
void TCustomZipComponent::UnloadUnzipEngine() {
  if (CanOperate()) zip::UnloadUnzipEngine(*worker_);
}

// Checks only for a running operation, so a name can be set while the component is inactive. From
// inside a handler the new name is dropped and the re-entry noted.
void TCustomZipComponent::SetZipFileName(const std::string &value) {
  if (!CheckNotBusy()) return;
  Operate([&] { worker_->AssignZipFileName(value); });
}

std::string TCustomZipComponent::SFXCaption() const { return sfx_->TitleText; }
void TCustomZipComponent::SetSFXCaption(const std::string &v) { sfx_->TitleText = v; }
std::string TCustomZipComponent::SFXCommandLine() const { return sfx_->CmdLineText; }
void TCustomZipComponent::SetSFXCommandLine(const std::string &v) { sfx_->CmdLineText = v; }
std::string TCustomZipComponent::SFXDefaultDir() const { return sfx_->ExtractDirText; }
void TCustomZipComponent::SetSFXDefaultDir(const std::string &v) { sfx_->ExtractDirText = v; }
std::string TCustomZipComponent::SFXPath() const { return sfx_->StubFileName; }
void TCustomZipComponent::SetSFXPath(const std::string &v) { sfx_->StubFileName = v; }
std::string TCustomZipComponent::SFXMessage() const { return sfx_->MessageText; }
const platform::TIcon &TCustomZipComponent::SFXIcon() const { return *sfx_->IconImage; }
void TCustomZipComponent::SetSFXIcon(const platform::TIcon &icon) { sfx_->IconImage->Assign(icon); }

// Flags are reset first, so text without a marker selects the plain box. "\x02Continue?" stores
// "Continue?" with the Yes/No flags. Since SFXMessage returns the text without its marker, writing
// that value back selects plain.
void TCustomZipComponent::SetSFXMessage(const std::string &value) {
  sfx_->MsgBoxFlags = kSfxMessagePlain;
  std::string text = value;
  if (!text.empty() && text[0] == kMarkOkCancel) {
    sfx_->MsgBoxFlags = kSfxMessageOkCancel;
    text.erase(0, 1);
  } else if (!text.empty() && text[0] == kMarkYesNo) {
    sfx_->MsgBoxFlags = kSfxMessageYesNo;
    text.erase(0, 1);
  }
  sfx_->MessageText = text;
}

SFXOpts TCustomZipComponent::SFXOptions() const {
  SFXOpts out = 0;
  for (const OptionBit &ob : kOptionBits)
    if (sfx_->OptionBits & ob.bit) out = static_cast<SFXOpts>(out | 1u << ob.member);
  return out;
}

// Rebuilds the whole mask from zero, so options absent from value are cleared. For 0x14 (members 2
// and 4) only SFXAutoRun has a row, and SFXOptions then reads back 0x04.
void TCustomZipComponent::SetSFXOptions(SFXOpts value) {
  uint16_t bits = 0;
  for (const OptionBit &ob : kOptionBits)
    if (value >> ob.member & 1u) bits = static_cast<uint16_t>(bits | ob.bit);
  sfx_->OptionBits = bits;
}

// Any code other than the always and never ones reads as OvrConfirm, matching the setter's
// default.
OvrOpts TCustomZipComponent::SFXOverWriteMode() const {
  switch (sfx_->OverwriteCode) {
    case kSfxOvrAlways: return OvrAlways;
    case kSfxOvrNever: return OvrNever;
    default: return OvrConfirm;
  }
}

void TCustomZipComponent::SetSFXOverWriteMode(OvrOpts value) {
  switch (value) {
    case OvrAlways: sfx_->OverwriteCode = kSfxOvrAlways; break;
    case OvrNever: sfx_->OverwriteCode = kSfxOvrNever; break;
    default: sfx_->OverwriteCode = kSfxOvrConfirm; break;
  }
}

}  // namespace qv::zip
