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
  name = zip::PartFileName(name, strip, reading_.CurrentDisk, reading_.LastDiskNumber,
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
  reading_.DriveIsFixed = FixedDrive(reading_.DriveRoot);
  if (reading_.DriveIsFixed) {
    reading_.NewDiskWanted = false;
    if (CancelRequested) Raise(kMsgCanceled, false);
    return;
  }
  ReportProgress(report_kind::kTick, 0, "", 0);
  std::int32_t answer = mrOk;
  std::uint32_t context = kInsertDiskContext;
  while (reading_.NewDiskWanted || (answer == mrOk && !ReadVolumeInfo())) {
    if (Unattended) Raise(kMsgUnattendedSpan);
    std::string prompt;
    if (reading_.CurrentDisk < 0) {
      prompt = LookupMessage(kMsgInsertLastDisk);
      context = kInsertLastDiskContext;
    } else {
      prompt = FormatMessageById(kMsgInsertDisk, {reading_.CurrentDisk + 1, reading_.LastDiskNumber + 1});
    }
    prompt += FormatMessageById(kMsgInDrive, {reading_.DriveRoot});
    if (OnGetNextDisk) {
      bool abort = false;
      OnGetNextDisk(EventSender, reading_.CurrentDisk + 1, reading_.LastDiskNumber + 1,
                    DriveLetterOf(reading_.DriveRoot), abort);
      answer = abort ? mrAbort : mrOk;
    } else {
      answer = ShowZipDialogText("", prompt, kButtonsOkCancel, context);
    }
    reading_.NewDiskWanted = false;
  }
  if (answer != mrOk) Raise(kMsgCanceled, false);
}

bool TZipReader::CheckDiskPresent() {
  if (!reading_.DriveIsFixed &&
      reading_.VolumeLabel == format::kSpanVolumePrefix + ThreeDigitNumber(reading_.CurrentDisk + 1) &&
      platform::FileExists(reading_.ArchivePath))
    return true;
  PartFileName(reading_.ArchivePath, true);
  return reading_.DriveIsFixed || platform::FileExists(reading_.ArchivePath);
}

void TZipReader::GetNewDisk(int32_t n) {
  CloseInput();
  // No part lies beyond the last one, and three digits name no more than 999: asking for one
  // would only cycle through the parts again.
  bool compatible = (SpanOptions & (1u << spCompatName)) != 0;
  if (n < 0 || n > reading_.LastDiskNumber || (!compatible && n >= kMaxNumberedParts))
    Raise(kMsgInputMissing);
  reading_.CurrentDisk = n;
  // CheckDiskPresent rewrites the name; each try starts again from the name it had, or a wrong
  // disk inserted once would leave a rewritten name that no disk holds.
  const std::string wanted = reading_.ArchivePath;
  for (;;) {
    do {
      reading_.NewDiskWanted = true;
      reading_.part.Close();
      AskForDisk();
      reading_.ArchivePath = wanted;
    } while (!CheckDiskPresent());
    if (Verbose)
      ReportProgress(report_kind::kMessage, 0, FormatMessageById(kMsgTraceGetNewDisk, {reading_.ArchivePath}),
                     0);
    if (reading_.part.Open(reading_.ArchivePath)) return;
    if (reading_.DriveIsFixed) Raise(kMsgInputMissing);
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
    reading_.ArchivePath = part;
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

// How the file read as the last part was come by: the name itself, or a part searched for
// in its place because the name was missing.
struct TZipReader::LastPartSearch {
  std::string dir;   // the name's directory part
  std::string base;  // the name without its extension
  bool searched = false;
  bool numbered_tried = false;  // numbered parts were tried on a fixed drive
  int part_index = 0;           // the 0-based index of the numbered part found
};

std::string TZipReader::SearchLastPart(const std::string &name, EndRecord &record, LastPartSearch &search) {
  search.searched = true;
  if (reading_.DriveIsFixed) {
    std::string last;
    if (Upper(FileExtension(name)) == ".ZIP")
      last = FindNumberedLastPart(name, record, search.part_index, search.numbered_tried);
    if (!last.empty() && platform::FileExists(platform::ChangeFileExt(last, ".z01"))) Raise(kMsgZipNotOpened);
    return last;
  }
  std::string found = FindPartFile(search.base, false);
  if (found.empty()) found = FindPartFile(search.base, true);
  return found.empty() ? std::string() : search.dir + found;
}

int TZipReader::ReadLastEndRecord(EndRecord &record, const LastPartSearch &search, bool &quiet) {
  for (;;) {
    if (FindEndRecord(record)) {
      if (search.searched) {
        if (!reading_.IsSpanned && record.ThisDisk == 0 && search.numbered_tried) Raise(kMsgZipNotOpened);
        if (reading_.DriveIsFixed && record.ThisDisk != search.part_index) Raise(kMsgNotValidZip);
      }
      return 0;
    }
    CloseInput();
    AskForDisk();
    if (reading_.DriveIsFixed) {
      if (search.searched) Raise(kMsgZipNotOpened);
      quiet = false;  // a file that is no archive is always reported
      Raise(kMsgNotValidZip);
    }
    if (OnGetNextDisk) {
      bool abort = false;
      OnGetNextDisk(EventSender, 0, 0, DriveLetterOf(reading_.DriveRoot), abort);
      if (abort) {
        CloseInput();
        return 1;
      }
      ReadVolumeInfo();
    } else {
      reading_.NewDiskWanted = true;
      reading_.CurrentDisk = -1;
      AskForDisk();
    }
    if (search.searched) {
      std::string found = FindPartFile(search.base, (SpanOptions & (1u << spCompatName)) != 0);
      if (found.empty()) {
        ReportMessage(kMsgZipNotOpened, "");
        return -1;
      }
      reading_.ArchivePath = search.dir + found;
    }
  }
}

int TZipReader::OpenLastPart(const std::string &archive_name, EndRecord &record, bool quiet) {
  CloseInput();
  reading_.DriveRoot = DriveRootOf(archive_name);
  LastPartSearch search;
  search.dir = platform::ExtractFilePath(archive_name);
  search.base = platform::ChangeFileExt(archive_name, "");
  try {
    reading_.DriveIsFixed = FixedDrive(reading_.DriveRoot);
    ReadVolumeInfo();
    std::string name = archive_name;
    if (!platform::FileExists(name)) {
      name = SearchLastPart(archive_name, record, search);
      if (name.empty()) {
        if (quiet) return 1;
        Raise(kMsgZipNotOpened);
      }
    }
    // A FIFO or a device is no archive and would never end; it is refused before it is opened,
    // and always reported.
    if (platform::FileExists(name) && !platform::RegularFileExists(name)) {
      quiet = false;
      Raise(kMsgInputMissing);
    }
    reading_.ArchivePath = name;
    return ReadLastEndRecord(record, search, quiet);
  } catch (const EZipError &e) {
    if (!quiet) ReportException(e);
    reading_.ArchivePath.clear();
    CloseInput();
    return -1;
  }
}

}  // namespace qv::zip
