// The zip component as an application sees it: published settings and events, kept here and
// copied into the worker around every operation, with guards against an operation while the
// component is inactive or another operation runs on it.
#ifndef QV_ZIP_COMPONENT_ZIP_COMPONENT_H
#define QV_ZIP_COMPONENT_ZIP_COMPONENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/icon.h"
#include "zip/archive/sfx.h"
#include "zip/core/messages.h"
#include "zip/engine/worker.h"

namespace qv::zip {

// Self-extractor option set and overwrite mode as published (bit n of SFXOpts = member n).
enum SFXOpt : uint8_t {
  SFXAskCmdLine = 0, SFXAskFiles = 1, SFXAutoRun = 2, SFXHideOverWriteBox = 3, SFXCheckSize = 4,
  SFXNoSuccessMsg = 5
};
using SFXOpts = uint8_t;
enum OvrOpts : uint8_t { OvrConfirm = 0, OvrAlways = 1, OvrNever = 2 };

// The component. Not thread-safe: one thread at a time; the re-entry guard is for event
// handlers that call back into the component on the same thread. Owns its worker and its
// self-extractor settings. The component model's design and loading states do not exist here:
// the component is never designed and never loading.
class TCustomZipComponent : public TComponent {
 public:
  explicit TCustomZipComponent(TComponent *owner = nullptr);
  ~TCustomZipComponent() override;
  TCustomZipComponent(const TCustomZipComponent &) = delete;
  TCustomZipComponent &operator=(const TCustomZipComponent &) = delete;

  // The component model's after-loading notification.
  virtual void Loaded();

  // Operations. -255: rejected (inactive, or another operation runs: the re-entry is noted).
  int32_t ExtractFiles();      // the worker's ErrorCode afterwards, 0 for success
  // Extracts the one entry named `entry` (as DirEntries names it; ASCII case ignored) into
  // the worker's ZipStream, which holds its data afterwards when ExtractedCount is 1. The
  // worker's ErrorCode afterwards, 0 for success.
  int32_t ExtractFileToStream(const std::string &entry);
  int32_t LoadUnzipEngine();   // the engine version, 0 when the load failed
  void UnloadUnzipEngine();

  bool CheckNotBusy();
  bool CanOperate();

  // The worker, for reading results (ExtractedCount, ErrorCode, ErrorMessage, DirEntries).
  TZipWorker &Worker() { return *worker_; }
  // What went wrong since the component was made: every error report of its operations (the
  // message boxes and OnMessage see the same) and the matching entries not extracted intact.
  const ExtractOutcome &Outcome() const { return worker_->Outcome; }
  const TZipWorker &Worker() const { return *worker_; }
  bool OperationRunning() const { return operation_running_; }

 protected:
  void CopySettingsIn();
  void CopySettingsBack();

  // Properties with behaviour.
  bool Active() const { return active_; }
  void SetActive(bool value);
  uint32_t PasswordReqCount() const { return password_req_count_; }
  void SetPasswordReqCount(uint32_t value);
  std::string VersionInfo() const;
  void SetVersionInfo(const std::string &) {}
  std::string ZipFileName() const;
  void SetZipFileName(const std::string &value);
  std::string Password() const;
  void SetPassword(const std::string &value);
  std::vector<std::string> &FSpecArgs() { return fspec_args_; }
  void SetFSpecArgs(const std::vector<std::string> &lines) { fspec_args_ = lines; }
  std::vector<std::string> &FSpecArgsExcl() { return fspec_args_excl_; }
  void SetFSpecArgsExcl(const std::vector<std::string> &lines) { fspec_args_excl_ = lines; }

  // Self-extractor properties, kept in the settings object (translated where they differ).
  std::string SFXCaption() const;
  void SetSFXCaption(const std::string &value);
  std::string SFXCommandLine() const;
  void SetSFXCommandLine(const std::string &value);
  std::string SFXDefaultDir() const;
  void SetSFXDefaultDir(const std::string &value);
  const platform::TIcon &SFXIcon() const;
  void SetSFXIcon(const platform::TIcon &icon);
  // A first character 1 selects OK/Cancel (0x41), 2 Yes/No (0x24); it is not stored.
  std::string SFXMessage() const;
  void SetSFXMessage(const std::string &value);
  SFXOpts SFXOptions() const;
  void SetSFXOptions(SFXOpts value);  // SFXCheckSize is not kept
  OvrOpts SFXOverWriteMode() const;
  void SetSFXOverWriteMode(OvrOpts value);
  std::string SFXPath() const;
  void SetSFXPath(const std::string &value);
  const TCustomZipSFX &SFXSettings() const { return *sfx_; }

  // Plain settings, copied into the worker at each copy-in.
  int32_t AddCompLevel = 9;
  double AddFrom = 0;
  uint32_t AddOptions = 0;  // set of AddOpts members
  uint32_t AddStoreSuffixes = kDefaultStoreSuffixes;
  CodePageOpts CodePage = cpAuto;
  std::string DLLDirectory;
  std::string ExtAddStoreSuffixes;
  std::string ExtrBaseDir;
  uint32_t ExtrOptions = 0;  // set of ExtrOpt members
  DeleteOpts HowToDelete = htdAllowUndo;
  std::string RootDir;
  std::string TempDir;
  bool Trace = false;
  bool Unattended = false;
  bool UseDirOnlyEntries = false;
  bool Verbose = false;
  bool ConfirmErase = true;
  uint32_t KeepFreeOnAllDisks = 0;
  uint32_t KeepFreeOnDisk1 = 0;
  int32_t MaxVolumeSize = 0;
  int32_t MinFreeVolumeSize = 65536;
  uint32_t SpanOptions = 0;  // set of SpanOpt members

  // Events: the eight of the worker base, the fourteen of the worker, and OnZipStr.
  decltype(TZipWorker::OnCheckTerminate) OnCheckTerminate;
  decltype(TZipWorker::OnItemProgress) OnItemProgress;
  decltype(TZipWorker::OnMessage) OnMessage;
  decltype(TZipWorker::OnProgress) OnProgress;
  decltype(TZipWorker::OnProgressDetails) OnProgressDetails;
  decltype(TZipWorker::OnTick) OnTick;
  decltype(TZipWorker::OnTotalProgress) OnTotalProgress;
  decltype(TZipWorker::OnZipDialog) OnZipDialog;
  decltype(TZipWorker::OnCopyZipOverwrite) OnCopyZipOverwrite;
  decltype(TZipWorker::OnCRC32Error) OnCRC32Error;
  decltype(TZipWorker::OnDirUpdate) OnDirUpdate;
  decltype(TZipWorker::OnExtractOverwrite) OnExtractOverwrite;
  decltype(TZipWorker::OnExtractSkipped) OnExtractSkipped;
  decltype(TZipWorker::OnFileComment) OnFileComment;
  decltype(TZipWorker::OnFileExtra) OnFileExtra;
  decltype(TZipWorker::OnNewName) OnNewName;
  decltype(TZipWorker::OnPasswordError) OnPasswordError;
  decltype(TZipWorker::OnSetAddName) OnSetAddName;
  decltype(TZipWorker::OnSetExtName) OnSetExtName;
  decltype(TZipWorker::OnSetNewName) OnSetNewName;
  decltype(TZipWorker::OnGetNextDisk) OnGetNextDisk;
  decltype(TZipWorker::OnStatusDisk) OnStatusDisk;
  TZipStrHook OnZipStr;

  // The component model's own properties.
  std::string Name;
  intptr_t Tag = 0;

 private:
  // Runs op between the copy-in and the copy-back; the copy-back runs also when op raises.
  template <typename Op>
  auto Operate(Op &&op);

  std::unique_ptr<TZipWorker> worker_;
  bool active_ = false;
  bool operation_running_ = false;
  uint32_t password_req_count_ = 1;
  std::vector<std::string> fspec_args_;
  std::vector<std::string> fspec_args_excl_;
  std::unique_ptr<TCustomZipSFX> sfx_;
  uintptr_t owner_window_ = 0;
};

// The class an application instantiates: every setting and event published.
class TZipComponent : public TCustomZipComponent {
 public:
  using TCustomZipComponent::TCustomZipComponent;

  using TCustomZipComponent::Active;
  using TCustomZipComponent::SetActive;
  using TCustomZipComponent::PasswordReqCount;
  using TCustomZipComponent::SetPasswordReqCount;
  using TCustomZipComponent::VersionInfo;
  using TCustomZipComponent::SetVersionInfo;
  using TCustomZipComponent::ZipFileName;
  using TCustomZipComponent::SetZipFileName;
  using TCustomZipComponent::Password;
  using TCustomZipComponent::SetPassword;
  using TCustomZipComponent::FSpecArgs;
  using TCustomZipComponent::SetFSpecArgs;
  using TCustomZipComponent::FSpecArgsExcl;
  using TCustomZipComponent::SetFSpecArgsExcl;

  using TCustomZipComponent::AddCompLevel;
  using TCustomZipComponent::AddFrom;
  using TCustomZipComponent::AddOptions;
  using TCustomZipComponent::AddStoreSuffixes;
  using TCustomZipComponent::CodePage;
  using TCustomZipComponent::DLLDirectory;
  using TCustomZipComponent::ExtAddStoreSuffixes;
  using TCustomZipComponent::ExtrBaseDir;
  using TCustomZipComponent::ExtrOptions;
  using TCustomZipComponent::HowToDelete;
  using TCustomZipComponent::RootDir;
  using TCustomZipComponent::TempDir;
  using TCustomZipComponent::Trace;
  using TCustomZipComponent::Unattended;
  using TCustomZipComponent::UseDirOnlyEntries;
  using TCustomZipComponent::Verbose;
  using TCustomZipComponent::ConfirmErase;
  using TCustomZipComponent::KeepFreeOnAllDisks;
  using TCustomZipComponent::KeepFreeOnDisk1;
  using TCustomZipComponent::MaxVolumeSize;
  using TCustomZipComponent::MinFreeVolumeSize;
  using TCustomZipComponent::SpanOptions;

  using TCustomZipComponent::OnCheckTerminate;
  using TCustomZipComponent::OnItemProgress;
  using TCustomZipComponent::OnMessage;
  using TCustomZipComponent::OnProgress;
  using TCustomZipComponent::OnProgressDetails;
  using TCustomZipComponent::OnTick;
  using TCustomZipComponent::OnTotalProgress;
  using TCustomZipComponent::OnZipDialog;
  using TCustomZipComponent::OnCopyZipOverwrite;
  using TCustomZipComponent::OnCRC32Error;
  using TCustomZipComponent::OnDirUpdate;
  using TCustomZipComponent::OnExtractOverwrite;
  using TCustomZipComponent::OnExtractSkipped;
  using TCustomZipComponent::OnFileComment;
  using TCustomZipComponent::OnFileExtra;
  using TCustomZipComponent::OnNewName;
  using TCustomZipComponent::OnPasswordError;
  using TCustomZipComponent::OnSetAddName;
  using TCustomZipComponent::OnSetExtName;
  using TCustomZipComponent::OnSetNewName;
  using TCustomZipComponent::OnGetNextDisk;
  using TCustomZipComponent::OnStatusDisk;
  using TCustomZipComponent::OnZipStr;

  using TCustomZipComponent::SFXCaption;
  using TCustomZipComponent::SetSFXCaption;
  using TCustomZipComponent::SFXCommandLine;
  using TCustomZipComponent::SetSFXCommandLine;
  using TCustomZipComponent::SFXDefaultDir;
  using TCustomZipComponent::SetSFXDefaultDir;
  using TCustomZipComponent::SFXIcon;
  using TCustomZipComponent::SetSFXIcon;
  using TCustomZipComponent::SFXMessage;
  using TCustomZipComponent::SetSFXMessage;
  using TCustomZipComponent::SFXOptions;
  using TCustomZipComponent::SetSFXOptions;
  using TCustomZipComponent::SFXOverWriteMode;
  using TCustomZipComponent::SetSFXOverWriteMode;
  using TCustomZipComponent::SFXPath;
  using TCustomZipComponent::SetSFXPath;
  using TCustomZipComponent::SFXSettings;

  using TCustomZipComponent::Name;
  using TCustomZipComponent::Tag;
};

}  // namespace qv::zip

#endif  // QV_ZIP_COMPONENT_ZIP_COMPONENT_H
