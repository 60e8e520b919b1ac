// Multi-part archives: finding the part that holds the end record, opening parts by number and
// asking the user for disks of a spanned set.
#include <algorithm>
#include <cctype>

#include "platform/path_strings.h"
#include "zip/archive/part_names.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/messages.h"
#include "zip/core/progress.h"

namespace qv::zip {

using namespace detail;

namespace {
// Three digits name parts 1 to 999; a numbered set cannot have more.
constexpr int kMaxNumberedParts = 999;

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void TZipReader::PartFileName(std::string &name, bool strip) const {
  name = zip::PartFileName(name, strip, CurrentDisk, LastDiskNumber,
                           (SpanOptions & (1u << spCompatName)) != 0);
}

std::string TZipReader::FindPartFile(const std::string &base, bool compatible) const {
  std::string pattern = PartSearchPattern(platform::ExtractFileName(base), compatible);
  std::vector<std::string> names = platform::ListDirectory(platform::ExtractFilePath(base));
  // The platform's own search lists names in their collation order; sorting gives the same
  // order on every file system.
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return Upper(a) < Upper(b);
  });
  for (const std::string &n : names)
    if (WildcardMatch(pattern, n) && PartNumberOfMatch(n, compatible) > 0) return n;
  return {};
}

void TZipReader::AskForDisk() {
  DriveIsFixed = FixedDrive(DriveRoot);
  if (DriveIsFixed) {
    NewDiskWanted = false;
    if (CancelRequested) Raise(kMsgCanceled, false);
    return;
  }
  ReportProgress(report_kind::kTick, 0, "", 0);
  std::int32_t answer = mrOk;
  std::uint32_t context = kInsertDiskContext;
  while (NewDiskWanted || (answer == mrOk && !ReadVolumeInfo())) {
    if (Unattended) Raise(kMsgUnattendedSpan);
    std::string prompt;
    if (CurrentDisk < 0) {
      prompt = LookupMessage(kMsgInsertLastDisk);
      context = kInsertLastDiskContext;
    } else {
      prompt = FormatMessageById(kMsgInsertDisk, {CurrentDisk + 1, LastDiskNumber + 1});
    }
    prompt += FormatMessageById(kMsgInDrive, {DriveRoot});
    if (OnGetNextDisk) {
      bool abort = false;
      OnGetNextDisk(EventSender, CurrentDisk + 1, LastDiskNumber + 1, DriveLetterOf(DriveRoot), abort);
      answer = abort ? mrAbort : mrOk;
    } else {
      answer = ShowZipDialogText("", prompt, kButtonsOkCancel, context);
    }
    NewDiskWanted = false;
  }
  if (answer != mrOk) Raise(kMsgCanceled, false);
}

bool TZipReader::CheckDiskPresent() {
  if (!DriveIsFixed && VolumeLabel == format::kSpanVolumePrefix + ThreeDigitNumber(CurrentDisk + 1) &&
      platform::FileExists(ArchivePath))
    return true;
  PartFileName(ArchivePath, true);
  return DriveIsFixed || platform::FileExists(ArchivePath);
}

void TZipReader::GetNewDisk(int32_t n) {
  CloseInput();
  // No part lies beyond the last one, and three digits name no more than 999: asking for one
  // would only cycle through the parts again.
  bool compatible = (SpanOptions & (1u << spCompatName)) != 0;
  if (n < 0 || n > LastDiskNumber || (!compatible && n >= kMaxNumberedParts))
    Raise(kMsgInputMissing);
  CurrentDisk = n;
  // CheckDiskPresent rewrites the name; each try starts again from the name it had, or a wrong
  // disk inserted once would leave a rewritten name that no disk holds.
  const std::string wanted = ArchivePath;
  for (;;) {
    do {
      NewDiskWanted = true;
      part_.Close();
      AskForDisk();
      ArchivePath = wanted;
    } while (!CheckDiskPresent());
    if (Verbose)
      ReportProgress(report_kind::kMessage, 0, FormatMessageById(kMsgTraceGetNewDisk, {ArchivePath}),
                     0);
    if (part_.Open(ArchivePath)) return;
    if (DriveIsFixed) Raise(kMsgInputMissing);
    ReportMessage(kMsgInputMissing, "");
  }
}

// Tries name001.zip, name002.zip ... in turn up to the first that is missing; the first one
// holding an end record is the last part when the record's disk number is its index.
std::string TZipReader::FindNumberedLastPart(const std::string &name, EndRecord &record, int &index,
                                             bool &tried) {
  for (int k = 0; k < kMaxNumberedParts; ++k) {
    std::string part = zip::PartFileName(name, false, k, 0, false);
    if (!platform::FileExists(part)) break;
    tried = true;
    ArchivePath = part;
    bool found = FindEndRecord(record);
    CloseInput();
    if (found) {
      if (record.ThisDisk != k) return {};
      index = k;
      return part;
    }
  }
  return {};
}

// Phases: 1-2 the drive; 3-5 the file named, or the part searched for when it is missing;
// 6 the end record, asking for the last disk until it is found; 7 failures.
int TZipReader::OpenLastPart(const std::string &archive_name, EndRecord &record, bool quiet) {
  CloseInput();
  std::string name = archive_name;
  DriveRoot = DriveRootOf(name);
  std::string dir = platform::ExtractFilePath(name);
  std::string ext = Upper(FileExtension(name));
  std::string base = platform::ChangeFileExt(name, "");
  try {
    DriveIsFixed = FixedDrive(DriveRoot);
    ReadVolumeInfo();
    bool searched = false;
    bool numbered_tried = false;
    int part_index = 0;
    if (!platform::FileExists(name)) {
      searched = true;
      if (DriveIsFixed) {
        std::string last;
        if (ext == ".ZIP") last = FindNumberedLastPart(name, record, part_index, numbered_tried);
        if (last.empty()) {
          if (quiet) return 1;
          Raise(kMsgZipNotOpened);
        }
        name = last;
        if (platform::FileExists(platform::ChangeFileExt(name, ".z01"))) Raise(kMsgZipNotOpened);
      } else {
        std::string found = FindPartFile(base, false);
        if (found.empty()) found = FindPartFile(base, true);
        if (found.empty()) {
          if (quiet) return 1;
          Raise(kMsgZipNotOpened);
        }
        name = dir + found;
      }
    }
    // A FIFO or a device is no archive and would never end; it is refused before it is opened,
    // and always reported.
    if (platform::FileExists(name) && !platform::RegularFileExists(name)) {
      quiet = false;
      Raise(kMsgInputMissing);
    }
    ArchivePath = name;
    for (;;) {
      if (FindEndRecord(record)) {
        if (searched) {
          if (!IsSpanned && record.ThisDisk == 0 && numbered_tried) Raise(kMsgZipNotOpened);
          if (DriveIsFixed && record.ThisDisk != part_index) Raise(kMsgNotValidZip);
        }
        return 0;
      }
      CloseInput();
      AskForDisk();
      if (DriveIsFixed) {
        if (searched) Raise(kMsgZipNotOpened);
        quiet = false;  // a file that is no archive is always reported
        Raise(kMsgNotValidZip);
      }
      if (OnGetNextDisk) {
        bool abort = false;
        OnGetNextDisk(EventSender, 0, 0, DriveLetterOf(DriveRoot), abort);
        if (abort) {
          CloseInput();
          return 1;
        }
        ReadVolumeInfo();
      } else {
        NewDiskWanted = true;
        CurrentDisk = -1;
        AskForDisk();
      }
      if (searched) {
        std::string found = FindPartFile(base, (SpanOptions & (1u << spCompatName)) != 0);
        if (found.empty()) {
          ReportMessage(kMsgZipNotOpened, "");
          return -1;
        }
        ArchivePath = dir + found;
      }
    }
  } catch (const EZipError &e) {
    if (!quiet) ReportException(e);
    ArchivePath.clear();
    CloseInput();
    return -1;
  }
}

}  // namespace qv::zip
