// List: reads the central directory of the current archive into DirEntries.
#include <new>
#include <string_view>

#include "platform/codepage.h"
#include "platform/path_strings.h"
#include "zip/archive/byte_cursor.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/messages.h"

namespace qv::zip {

using namespace detail;

namespace {

// A directory-only entry has nothing after its last "\" or ":".
// By character unit: in a double-byte code page a trail byte 5C is no delimiter.
bool HasFinalComponent(const std::string &entry_name) { return !platform::ExtractFileName(entry_name).empty(); }

}  // namespace

std::string TZipReader::ConvertName(const std::string &text, bool toward_oem) const {
  bool convert = (CodePage == cpAuto && HostSystem == format::kHostMsDos) ||
                 HostSystem == format::kHostOs2Hpfs ||
                 (HostSystem == format::kHostNtfs && MadeByVersion == format::kSpecVersion50) ||
                 CodePage == cpOEM;
  if (!convert) return text;
  std::string out = toward_oem ? platform::AnsiToOem(text) : platform::OemToAnsi(text);
  // The platform call wrote into a zero-terminated buffer: the result ends at a zero byte.
  std::size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

// Reads the fixed part of the next central header, moving on to the next part when this one
// has ended before it. by_position selects the join's rule (the part must be used up) over
// the directory reader's (the part must not be the last).
void TZipReader::ReadCentralFixed(std::uint8_t *header, std::uint32_t last_disk, bool by_position) {
  for (;;) {
    if (in_.Read(InputHandle, header, format::kCentralHeaderSize) ==
        std::int64_t{format::kCentralHeaderSize})
      return;
    bool no_next = by_position ? !AtEndOfPart() : CurrentDisk >= static_cast<int32_t>(last_disk);
    if (no_next || CurrentDisk >= LastDiskNumber) Raise(kMsgReadCentral);
    GetNewDisk(CurrentDisk + 1);
  }
}

// Finds where the central directory is read and seeks there; returns that position.
std::uint64_t TZipReader::LocateCentralDirectory(EndRecord &record) {
  // More than 65535 entries (or other overflowed figures): current tools then write zip64
  // records before the end record, which hold the real figures. Some write them also when
  // nothing overflowed (zip reading a pipe): they then hold the end record's own figures and
  // only take room between the directory and the end record.
  if (EOCPosition >= format::kZip64EndSize + format::kZip64LocatorSize) {
    std::uint8_t zip64[format::kZip64EndSize + format::kZip64LocatorSize];
    EndRecord wide = record;
    if (in_.Seek(InputHandle, 0, EOCPosition - sizeof zip64) >= 0 &&
        in_.Read(InputHandle, zip64, sizeof zip64) == std::int64_t{sizeof zip64} &&
        wide.ApplyZip64(zip64)) {
      bool same = wide.ThisDisk == record.ThisDisk && wide.CentralDisk == record.CentralDisk &&
                  wide.TotalEntries == record.TotalEntries && wide.CentralSize == record.CentralSize &&
                  wide.CentralOffset == record.CentralOffset;
      if (record.Overflowed() || same) record = wide;
    }
  }
  LastDiskNumber = record.ThisDisk;
  if (LastDiskNumber > 0) IsSpanned = true;
  std::uint64_t p;
  if (record.CentralDisk == record.ThisDisk) {
    CurrentDisk = record.ThisDisk;
    // A directory larger than what stands before the end record starts before the file: it
    // is looked for at the file's end, where no header is found.
    std::uint64_t behind = record.CentralSize + format::kEndRecordSize + record.CommentLength +
                           record.Zip64Bytes;
    p = behind <= ArchiveFileSize ? ArchiveFileSize - behind : ArchiveFileSize;
  } else {
    GetNewDisk(record.CentralDisk);
    std::int64_t part_size = in_.Seek(InputHandle, 2, 0);
    ArchiveFileSize = static_cast<std::uint64_t>(part_size < 0 ? 0 : part_size);
    p = record.CentralOffset;
  }
  CentralDirOffset = p;
  ArchiveDataStart = ArchiveFileSize == format::kEndRecordSize ? 0 : ArchiveFileSize;
  StructureWarning = false;
  if (p != record.CentralOffset) {
    StructureWarning = true;
    ReportMessage(kMsgStructureWarning, "");
  }
  if (in_.Seek(InputHandle, 0, static_cast<std::int64_t>(p)) < 0) Raise(kMsgSeekReadingZip);
  return p;
}

// Reads the next central header, with its name, extra field and comment, into a new record.
std::unique_ptr<ZipDirEntry> TZipReader::ReadDirEntry(std::uint32_t last_disk) {
  std::uint8_t header[format::kCentralHeaderSize];
  ReadCentralFixed(header, last_disk, false);
  ByteCursor c(header);
  if (c.U32At(0) != format::kCentralSignature) Raise(kMsgCentralSignature);
  auto entry = std::make_unique<ZipDirEntry>();
  CopyCentralFixed(header, *entry);
  std::string name(entry->NameLength, '\0');
  ReadExact(name.data(), entry->NameLength, kMsgReadCentralName);
  HostSystem = c.U8At(format::kCentralMadeByHost);
  MadeByVersion = c.U8At(format::kCentralMadeBySpec);
  if (HostSystem != format::kHostMsDos) {
    comment_host_ = HostSystem;
    comment_version_ = MadeByVersion;
  }
  // Bit 11 says the name and comment are UTF-8 already: converting them from OEM again
  // would garble every non-ASCII character.
  bool utf8 = (entry->GeneralFlags & format::kFlagUtf8) != 0;
  entry->EntryName = Backslashes(utf8 ? name : ConvertName(name, false));
  entry->IsEncrypted = (entry->GeneralFlags & format::kFlagEncrypted) != 0;
  entry->ExtraField.assign(entry->ExtraLength, '\0');
  ReadExact(entry->ExtraField.data(), entry->ExtraLength, kMsgSeekReadingZip);
  if (entry->CommentLength > 0) {
    std::string comment(entry->CommentLength, '\0');
    ReadExact(comment.data(), entry->CommentLength, kMsgReadComment);
    entry->EntryComment = utf8 ? comment : ConvertName(comment, false);
  }
  return entry;
}

// Steps of List that read the headers; raises on every failure.
void TZipReader::ListEntries(EndRecord &record, std::uint64_t &p) {
  p = LocateCentralDirectory(record);
  std::string loading = LookupMessage(kMsgLoadingDirectory);
  ReportProgress(kReportExtraStart, kStepLoadDirectory, loading, record.TotalEntries);
  // Room for every entry, but never more than the stated directory size can hold, nor than the
  // bytes of this part from the directory on: the counts and sizes are only what the file
  // claims. A directory running on into later parts grows as it is read.
  std::uint64_t in_part = ArchiveFileSize > p ? ArchiveFileSize - p : 0;
  DirEntries.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>({record.TotalEntries, record.CentralSize / format::kCentralHeaderSize + 1,
                               in_part / format::kCentralHeaderSize + 1})));
  for (std::uint64_t k = 0; k < record.TotalEntries; ++k) {
    std::unique_ptr<ZipDirEntry> entry = ReadDirEntry(record.ThisDisk);
    std::uint32_t local_offset = entry->LocalHeaderOffset;
    if (UseDirOnlyEntries || HasFinalComponent(entry->EntryName)) {
      DirEntries.push_back(std::move(entry));
      if (OnNewName) OnNewName(EventSender, static_cast<int32_t>(k + 1), *DirEntries.back());
    } else {
      ++DroppedDirEntries;
    }
    if (local_offset < ArchiveDataStart) ArchiveDataStart = local_offset;
    ReportProgress(kReportExtraBytes, kStepLoadDirectory, loading, 1);
    if (CancelRequested) Raise(kMsgCanceled);
  }
  LastDiskNumber = record.ThisDisk;
}

void TZipReader::List() {
  ErrorCode = 0;
  ClearDirEntries();
  PhysicalFileSize = CentralDirOffset = ArchiveDataStart = 0;
  NewComment.clear();
  IsSpanned = false;
  DroppedDirEntries = 0;
  comment_host_ = format::kHostMsDos;
  comment_version_ = format::kDefaultSpecVersion;
  if (!Active) {
    DeferredActions |= kDeferredList;
    return;
  }
  ArchivePath = ZipFileName;
  DriveRoot = DriveRootOf(ZipFileName);
  DriveIsFixed = FixedDrive(DriveRoot);
  ReadVolumeInfo();  // 11003 and 11004 leave List here

  EndRecord record;
  int found = OpenLastPart(ZipFileName, record, true);
  if (found < 0) return;
  if (found > 0 || InputHandle == platform::kInvalidFile) {
    if (OnDirUpdate) OnDirUpdate(EventSender);
    return;
  }

  BusyCursorOn();
  std::uint64_t p = 0;
  bool ok = false;
  auto finish = [&] {
    ReportProgress(kReportBatchEnd, kStepLoadDirectory, "", 0);
    BusyCursorOff();
    CloseInput();
  };
  try {
    ListEntries(record, p);
    ok = true;
  } catch (const EZipError &e) {
    ReportException(e);
  } catch (const std::bad_alloc &) {
    ReportMessage(kMsgNoMemory, "");
  } catch (const EOutOfMemory &) {
    ReportMessage(kMsgNoMemory, "");
  } catch (const qv::Exception &e) {
    ReportMessage(kMsgUnknownInList, e.Message());
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (!ok) {
    ZipFileName.clear();
    ArchiveDataStart = 0;
  } else {
    // An archive behind a program whose offsets were not corrected: its data starts later by
    // the shift between the computed and the stored directory position.
    ArchiveDataStart += p - record.CentralOffset;
    HostSystem = comment_host_;
    MadeByVersion = comment_version_;
    NewComment = ConvertName(ArchiveComment, false);
  }
  if (OnDirUpdate) OnDirUpdate(EventSender);
}

}  // namespace qv::zip
