// TZipWorker: construction and destruction in their fixed orders, Reset and the small setting
// operations.
#include "zip/engine/worker.h"

#include "platform/codepage.h"
#include "zip/core/progress.h"

namespace qv::zip {

namespace {
constexpr std::uint32_t kMaxPasswordRequests = 15;
// Bit 18 (0x40000), outside kDefaultStoreSuffixes, which covers bits 0 to 16, so restoring the
// defaults also turns this bit off.
constexpr std::uint32_t kStoreExtBit = 1u << assEXT;
constexpr int32_t kInitialMinFreeVolumeSize = 65536;
}  // namespace

TZipWorker::TZipWorker() {
  ShuttingDown = false;
  Active = false;
  DirEntries.clear();
  FSpecArgs = std::make_unique<std::vector<std::string>>();
  FSpecArgsExcl = std::make_unique<std::vector<std::string>>();
  OwnerWindow = 0;  // the application object's window: none on POSIX
  // LoaderOwner is a private base, so the cast has to be made here, inside the class; make_unique
  // could not convert a plain TZipWorker pointer itself.
  ZipLoader = std::make_unique<TZipEngine>(static_cast<LoaderOwner *>(this));
  UnzLoader = std::make_unique<TUnzEngine>(static_cast<LoaderOwner *>(this));
  DeferredActions = 0;
  ExtractInProgress = false;
  ConfirmErase = true;
  CommandRecord = nullptr;
  Unattended = false;
  ZipStream = std::make_unique<TZipStream>();
}

TZipWorker::~TZipWorker() {
  ShuttingDown = true;
  // Must come before the resets below, because AbortEngines dereferences both loaders.
  AbortEngines();
  ZipStream.reset();
  ClearDirEntries();
  FSpecArgsExcl.reset();
  FSpecArgs.reset();
  UnzLoader.reset();
  ZipLoader.reset();
}

void TZipWorker::SetCancel(bool value) {
  if (value != CancelRequested) TZipBase::SetCancel(value);
}

void TZipWorker::BeginOperation() { TZipBase::BeginOperation(); }
void TZipWorker::EndOperation() { TZipBase::EndOperation(); }

// Unlike the destructor, this empties the two specification lists in place and keeps both loaders,
// so the worker can be used again afterwards.
void TZipWorker::Reset() {
  ShuttingDown = true;
  AbortEngines();
  CancelRequested = true;
  ClearDirEntries();
  ReentryDetected = false;
  DeferredActions = 0;
  ForgetArchive();
  FSpecArgs->clear();
  FSpecArgsExcl->clear();
  ZipFileName.clear();
  ExtractInProgress = false;
  Password.clear();
  PasswordReqCount = 1;
  ExtractedCount = 0;
  AddCompLevel = 9;
  Unattended = false;
  KeepFreeOnDisk1 = KeepFreeOnAllDisks = 0;
  MaxVolumeSize = 0;
  MinFreeVolumeSize = kInitialMinFreeVolumeSize;
  CodePage = cpAuto;
  NewComment.clear();
  HowToDelete = htdAllowUndo;
  AddStoreSuffixes = kDefaultStoreSuffixes;
  UseDirOnlyEntries = false;
  DroppedDirEntries = 0;
  SpanOptions = 0;
  ConfirmErase = true;
  Outcome.Clear();
  TZipBase::Reset();  // clears ShuttingDown and CancelRequested again
}

// Clamps to 0..15: 20 is stored as 15, while 0 is kept.
void TZipWorker::StorePasswordReqCount(std::uint32_t value) {
  if (value == PasswordReqCount) return;
  PasswordReqCount = value > kMaxPasswordRequests ? kMaxPasswordRequests : value;
}

// Rewrites the list item by item: "GIF;.Png" first becomes ".GIF:.Png", then gains its closing
// colon and is lowercased to ".gif:.png:". An empty value drops only the assEXT bit and the list;
// the other suffix bits stay as they were.
void TZipWorker::StoreExtAddStoreSuffixes(const std::string &value) {
  if (value.empty()) {
    AddStoreSuffixes &= ~kStoreExtBit;
    StoreSuffixList.clear();
    return;
  }
  auto separator = [](char c) { return c == ',' || c == ';' || c == ':'; };
  std::string text;
  char last = ':';
  std::size_t i = 0;
  while (i < value.size()) {
    // One item: a dot unless it brings its own, then up to and including its separator.
    if (value[i] != '.') text += '.';
    // Consumes at least one character per pass, so the outer loop advances even when an item
    // starts with a separator.
    do {
      last = separator(value[i]) ? ':' : value[i];
      text += last;
      ++i;
    } while (last != ':' && i < value.size());
  }
  if (last != ':') text += ':';
  // Only ASCII letters change; bytes of other characters pass through untouched.
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  AddStoreSuffixes |= kStoreExtBit;
  StoreSuffixList = text;
}

// Both loaders must exist when this runs.
void TZipWorker::AbortEngines() {
  ZipLoader->AbortRequest();
  UnzLoader->AbortRequest();
  SetCancel(true);
}

// An empty path stays empty, since a lone backslash would name a root directory instead.
std::string TZipWorker::WithTrailingBackslash(const std::string &path) {
  // The last character, not byte: a double-byte character may end in 5C.
  if (path.empty() || (path.back() == '\\' && !platform::EndsWithMultiByte(path))) return path;
  return path + "\\";
}

void TZipWorker::LoaderBusyCursor(bool on) {
  if (on)
    BusyCursorOn();
  else
    BusyCursorOff();
}

void TZipWorker::LoaderStatus(const std::string &text) {
  ReportProgress(report_kind::kMessage, 0, text, 0);
}

}  // namespace qv::zip
