// TZipWorker: the object that carries out every archive operation of the zip component. The
// facade owns one, copies its settings and handlers into it before each operation and copies
// the file-specification lists back afterwards. The archive-reading state and operations come
// from TZipReader; the worker adds the remaining settings, the engine loaders, the memory
// stream and the extraction state.
//
// Ownership: the worker owns its directory entries, both specification lists, the stream and
// both loaders; SFXSettings and CommandRecord are borrowed. Threading: one operation at a time
// on the caller's thread; nothing is locked.
#ifndef QV_ZIP_ENGINE_WORKER_H
#define QV_ZIP_ENGINE_WORKER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "unzeng.h"
#include "zip/archive/archive.h"
#include "zip/core/dialog_types.h"
#include "zip/engine/extract_outcome.h"
#include "zip/engine/lib_loader.h"
#include "zip/engine/zip_stream.h"

namespace qv::zip {

class TCustomZipSFX;

// Members of the AddStoreExts set (bit n = member n).
enum AddStoreExt : std::uint8_t {
  assGIF = 0, assPNG, assZ, assZIP, assZOO, assARC, assLZH, assARJ, assTAZ, assTGZ, assLHA,
  assRAR, assACE, assCAB, assGZ, assGZIP, assJAR, assEXE, assEXT
};
// assGIF to assJAR: the 17 suffixes stored uncompressed by default.
inline constexpr std::uint32_t kDefaultStoreSuffixes = (1u << (assJAR + 1)) - 1;

// Members of the ExtrOpts set.
enum ExtrOpt : std::uint8_t {
  ExtrDirNames = 0, ExtrOverWrite, ExtrFreshen, ExtrUpdate, ExtrTest, ExtrForceDirs
};

// Published types whose members this system does not name.
using UnZipSkipTypes = std::uint8_t;
using TZipDiskStatus = std::uint32_t;
using TZipDiskAction = std::uint8_t;

// The worker events besides the directory ones of TZipReader. Reference parameters are the
// ones a handler may change.
using TCopyZipOverwriteEvent = std::function<void(TObject *Sender, const std::string &ForFile, bool &DoOverwrite)>;
using TCRC32ErrorEvent = std::function<void(TObject *Sender, const std::string &ForFile, uint32_t FoundCRC,
                                            uint32_t ExpectedCRC, bool &DoExtract)>;
using TExtractOverwriteEvent = std::function<void(TObject *Sender, const std::string &ForFile, bool IsOlder,
                                                  bool &DoOverwrite, int32_t DirIndex)>;
using TExtractSkippedEvent = std::function<void(TObject *Sender, const std::string &ForFile,
                                                UnZipSkipTypes SkipType, int32_t ExtError)>;
using TFileCommentEvent = std::function<void(TObject *Sender, const std::string &ForFile,
                                             std::string &FileComment, bool &IsChanged)>;
using TFileExtraEvent = std::function<void(TObject *Sender, const std::string &ForFile, std::string &Data,
                                           bool &IsChanged)>;
using TPasswordErrorEvent = std::function<void(TObject *Sender, bool IsZipAction, std::string &NewPassword,
                                               const std::string &ForFile, uint32_t &RepeatCount,
                                               TMsgDlgBtn &Action)>;
using TSetAddNameEvent = std::function<void(TObject *Sender, std::string &FileName, const std::string &ExtName,
                                            bool &IsChanged)>;
using TSetExtNameEvent = std::function<void(TObject *Sender, std::string &FileName, bool &IsChanged)>;
using TSetNewNameEvent = std::function<void(TObject *Sender, std::string &OldFileName, bool &IsChanged)>;
using TStatusDiskEvent = std::function<void(TObject *Sender, int32_t PreviousDisk, const std::string &PreviousFile,
                                            TZipDiskStatus Status, TZipDiskAction &Action)>;

class TZipWorker : public TZipReader, private LoaderOwner {
 public:
  TZipWorker();
  ~TZipWorker() override;

  // Calls the inherited operation only when value differs from CancelRequested.
  void SetCancel(bool value) override;
  void BeginOperation() override;
  void EndOperation() override;
  // Aborts the engines and returns every setting and the archive state to its initial value.
  void Reset() override;

  // --- Settings copied in from the facade. ------------------------------------------------
  int32_t AddCompLevel = 9;
  std::uint32_t AddStoreSuffixes = kDefaultStoreSuffixes;
  std::string StoreSuffixList;  // built from ExtAddStoreSuffixes by StoreExtAddStoreSuffixes
  double AddFrom = 0;
  std::string ExtrBaseDir;
  std::uint32_t ExtrOptions = 0;
  std::unique_ptr<std::vector<std::string>> FSpecArgs;
  std::unique_ptr<std::vector<std::string>> FSpecArgsExcl;
  std::string Password;
  std::uint32_t PasswordReqCount = 1;  // 0 to 15; stored through StorePasswordReqCount
  std::string RootDir;
  bool ConfirmErase = true;
  std::uint32_t KeepFreeOnDisk1 = 0;
  std::uint32_t KeepFreeOnAllDisks = 0;
  int32_t MaxVolumeSize = 0;
  int32_t MinFreeVolumeSize = 65536;
  std::uintptr_t OwnerWindow = 0;
  TCopyZipOverwriteEvent OnCopyZipOverwrite;
  TCRC32ErrorEvent OnCRC32Error;
  TExtractOverwriteEvent OnExtractOverwrite;
  TExtractSkippedEvent OnExtractSkipped;
  TFileCommentEvent OnFileComment;
  TFileExtraEvent OnFileExtra;
  TPasswordErrorEvent OnPasswordError;
  TSetAddNameEvent OnSetAddName;
  TSetExtNameEvent OnSetExtName;
  TSetNewNameEvent OnSetNewName;
  TStatusDiskEvent OnStatusDisk;

  // --- Worker state. --------------------------------------------------------------------
  int32_t ExtractedCount = 0;
  int32_t VersionNumber = 178;
  std::string VersionInfo = "1.78";
  std::unique_ptr<TZipStream> ZipStream;
  std::unique_ptr<TZipEngine> ZipLoader;
  std::unique_ptr<TUnzEngine> UnzLoader;
  ::UnzEngCommandRecord *CommandRecord = nullptr;  // the running extraction's record, borrowed
  std::string FileExtraBuffer;
  TCustomZipSFX *SFXSettings = nullptr;  // the facade's, borrowed
  // What went wrong since the worker was made or reset, for a host that sees no dialog. The
  // engine's callbacks feed it here; the facade gives it every report.
  ExtractOutcome Outcome;

  // Stores value, or 15 when it is greater; nothing when it equals the stored count.
  void StorePasswordReqCount(std::uint32_t value);
  // Normalises the facade's ExtAddStoreSuffixes ("gif,png") into StoreSuffixList
  // (".gif:.png:") and sets or clears assEXT in AddStoreSuffixes.
  void StoreExtAddStoreSuffixes(const std::string &value);
  // Sends an abort request to the zip loader and then the unzip loader, then SetCancel(true).
  void AbortEngines();
  // path unchanged when empty or ending in "\", else path + "\".
  static std::string WithTrailingBackslash(const std::string &path);

 private:
  std::string LoaderDirectory() const override { return DLLDirectory; }
  bool LoaderVerbose() const override { return Verbose; }
  void LoaderBusyCursor(bool on) override;
  void LoaderStatus(const std::string &text) override;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_WORKER_H
