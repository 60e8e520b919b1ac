// List: reads the central directory of the current archive into DirEntries.
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "platform/codepage.h"
#include "platform/path_strings.h"
#include "zip/archive/byte_cursor.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/scope_exit.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/messages.h"
#include "zip/core/progress.h"

namespace qv::zip {

using namespace detail;

namespace {

// A directory-only entry has nothing after its last "\" or ":".
// By character unit: in a double-byte code page a trail byte 5C is no delimiter.
bool HasFinalComponent(const std::string &entry_name) { return !platform::ExtractFileName(entry_name).empty(); }

constexpr std::uint16_t kExtraUnicodePathTag = 0x7075;
constexpr std::uint8_t kUnicodePathVersion = 1;

std::uint32_t NameCrc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The UTF-8 name of a Unicode path extra block (tag 0x7075: version 1, the CRC-32 of the stored
// name, the name), taken only while its CRC still matches the stored name: a program that
// renamed the entry without knowing the block leaves a stale one behind. Of several blocks the
// last matching one counts, and an empty name is none. The blocks are walked by their own
// lengths; a block running past the extra ends the walk.
std::optional<std::string> UnicodePathName(std::span<const std::uint8_t> extra, std::string_view stored) {
  std::optional<std::string> found;
  ForEachExtraBlock(extra, [&](std::uint16_t tag, std::span<const std::uint8_t> body) {
    if (tag == kExtraUnicodePathTag && body.size() > 5) {
      ByteCursor c(body);
      if (c.U8() == kUnicodePathVersion && c.U32() == NameCrc32(stored))
        found.emplace(reinterpret_cast<const char *>(body.data()) + 5, body.size() - 5);
    }
    return true;
  });
  return found;
}

}  // namespace

std::string TZipReader::ConvertName(const std::string &text, bool toward_oem) const {
  const std::uint8_t host = reading_.HostSystem;
  bool convert = (CodePage == cpAuto && host == format::kHostMsDos) || host == format::kHostOs2Hpfs ||
                 (host == format::kHostNtfs && reading_.MadeByVersion == format::kSpecVersion50) ||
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
    if (reading_.part.Read(header, format::kCentralHeaderSize) ==
        std::int64_t{format::kCentralHeaderSize})
      return;
    bool no_next = by_position ? !AtEndOfPart() : reading_.CurrentDisk >= static_cast<int32_t>(last_disk);
    if (no_next || reading_.CurrentDisk >= reading_.LastDiskNumber) Raise(kMsgReadCentral);
    GetNewDisk(reading_.CurrentDisk + 1);
  }
}

// Zip64 end records: a locator right before the end record names where the zip64 end record
// stands, which holds the wide figures (entries, directory size and offset). Writers put them
// there when a figure overflows, and some also when none does (zip reading standard input);
// whenever they are there and agree with the file, their figures are the archive's. The record
// must stand on this part, before the locator, at the stated offset, or, behind a prefix whose
// offsets were not corrected, right before the locator. True when record took its figures.
bool TZipReader::ReadZip64End(EndRecord &record) {
  constexpr std::size_t kLocator = format::kZip64LocatorSize;
  constexpr std::size_t kFixed = format::kZip64EndSize;
  if (reading_.EOCPosition < kLocator + kFixed) return false;
  const std::uint64_t locator_at = reading_.EOCPosition - kLocator;
  std::uint8_t bytes[format::kZip64EndSize];
  if (reading_.part.Seek(0, static_cast<std::int64_t>(locator_at)) < 0 ||
      reading_.part.Read(bytes, kLocator) != static_cast<std::int64_t>(kLocator))
    return false;
  std::optional<Zip64Locator> locator = DecodeZip64Locator(std::span(bytes, kLocator));
  if (!locator) return false;
  // A record on another part than this one is not read here.
  if (record.ThisDisk != format::kOverflow16 && locator->RecordDisk != record.ThisDisk) return false;
  const std::uint64_t latest = locator_at - kFixed;  // the last place a record can start
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool moved = attempt == 1;
    // The stated place must lie before the locator; the place right before the locator counts
    // only when it lies after the stated one (everything moved by the same prefix).
    const std::uint64_t at = moved ? latest : locator->RecordOffset;
    if (moved && at <= locator->RecordOffset) break;
    if (at > latest) continue;
    if (reading_.part.Seek(0, static_cast<std::int64_t>(at)) < 0 ||
        reading_.part.Read(bytes, kFixed) != static_cast<std::int64_t>(kFixed))
      continue;
    if (moved && ByteCursor(bytes).U64At(format::kZip64RecordSizeField) != kFixed - format::kZip64RecordLead)
      continue;
    EndRecord wide = record;
    if (wide.ApplyZip64(bytes, at, reading_.EOCPosition)) {
      record = wide;
      return true;
    }
  }
  return false;
}

// Finds where the central directory is read and seeks there; returns that position.
std::uint64_t TZipReader::LocateCentralDirectory(EndRecord &record) {
  ReadZip64End(record);
  reading_.LastDiskNumber = record.ThisDisk;
  if (reading_.LastDiskNumber > 0) reading_.IsSpanned = true;
  std::uint64_t p;
  if (record.CentralDisk == record.ThisDisk) {
    reading_.CurrentDisk = record.ThisDisk;
    // A directory larger than what stands before the end record starts before the file: it
    // is looked for at the file's end, where no header is found.
    std::uint64_t behind = record.CentralSize + format::kEndRecordSize + record.CommentLength +
                           record.Zip64Bytes;
    p = behind <= reading_.ArchiveFileSize ? reading_.ArchiveFileSize - behind : reading_.ArchiveFileSize;
  } else {
    GetNewDisk(record.CentralDisk);
    std::int64_t part_size = reading_.part.Seek(2, 0);
    reading_.ArchiveFileSize = static_cast<std::uint64_t>(part_size < 0 ? 0 : part_size);
    p = record.CentralOffset;
  }
  reading_.CentralDirOffset = p;
  reading_.ArchiveDataStart =
      reading_.ArchiveFileSize == format::kEndRecordSize ? 0 : reading_.ArchiveFileSize;
  reading_.StructureWarning = false;
  if (p != record.CentralOffset) {
    reading_.StructureWarning = true;
    ReportMessage(kMsgStructureWarning, "");
  }
  if (reading_.part.Seek(0, static_cast<std::int64_t>(p)) < 0) Raise(kMsgSeekReadingZip);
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
  reading_.HostSystem = c.U8At(format::kCentralMadeByHost);
  reading_.MadeByVersion = c.U8At(format::kCentralMadeBySpec);
  if (reading_.HostSystem != format::kHostMsDos) {
    reading_.CommentHost = reading_.HostSystem;
    reading_.CommentVersion = reading_.MadeByVersion;
  }
  entry->IsEncrypted = (entry->GeneralFlags & format::kFlagEncrypted) != 0;
  entry->ExtraField.assign(entry->ExtraLength, '\0');
  ReadExact(entry->ExtraField.data(), entry->ExtraLength, kMsgSeekReadingZip);
  auto extra = std::span(reinterpret_cast<const std::uint8_t *>(entry->ExtraField.data()),
                         entry->ExtraField.size());
  // Bit 11 says the name and comment are UTF-8 already: converting them from OEM again
  // would garble every non-ASCII character. A Unicode path block that still matches the
  // stored name gives the name in UTF-8 as well, whatever code page the stored one is in.
  bool utf8 = (entry->GeneralFlags & format::kFlagUtf8) != 0;
  std::optional<std::string> unicode = UnicodePathName(extra, name);
  entry->EntryName = Backslashes(unicode ? *unicode : utf8 ? name : ConvertName(name, false));
  if (entry->CommentLength > 0) {
    std::string comment(entry->CommentLength, '\0');
    ReadExact(comment.data(), entry->CommentLength, kMsgReadComment);
    entry->EntryComment = utf8 ? comment : ConvertName(comment, false);
  }
  // Sizes, offset or disk marked as kept in the zip64 block. A block too short for the marked
  // fields is a damaged header and fails the read; without any block the entry keeps its
  // stored figures (all bits set), which lead past the archive, and extracting it fails.
  if (FillWideFields(*entry) == Zip64ExtraResult::kShort) Raise(kMsgReadCentralExtra);
  return entry;
}

// Steps of List that read the headers; raises on every failure.
void TZipReader::ListEntries(EndRecord &record, std::uint64_t &p) {
  p = LocateCentralDirectory(record);
  std::string loading = LookupMessage(kMsgLoadingDirectory);
  ReportProgress(report_kind::kExtraStart, kStepLoadDirectory, loading, record.TotalEntries);
  // Room for every entry, but never more than the stated directory size can hold, nor than the
  // bytes of this part from the directory on: the counts and sizes are only what the file
  // claims. A directory running on into later parts grows as it is read.
  std::uint64_t in_part = reading_.ArchiveFileSize > p ? reading_.ArchiveFileSize - p : 0;
  DirEntries.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>({record.TotalEntries, record.CentralSize / format::kCentralHeaderSize + 1,
                               in_part / format::kCentralHeaderSize + 1, DirEntries.max_size()})));
  for (std::uint64_t k = 0; k < record.TotalEntries; ++k) {
    std::unique_ptr<ZipDirEntry> entry = ReadDirEntry(record.ThisDisk);
    std::uint64_t local_offset = entry->LocalHeaderOffset64;
    if (UseDirOnlyEntries || HasFinalComponent(entry->EntryName)) {
      DirEntries.push_back(std::move(entry));
      if (OnNewName) OnNewName(EventSender, static_cast<int32_t>(k + 1), *DirEntries.back());
    } else {
      ++DroppedDirEntries;
    }
    if (local_offset < reading_.ArchiveDataStart) reading_.ArchiveDataStart = local_offset;
    ReportProgress(report_kind::kExtraBytes, kStepLoadDirectory, loading, 1);
    if (CancelRequested) Raise(kMsgCanceled);
  }
  reading_.LastDiskNumber = record.ThisDisk;
}

void TZipReader::List() {
  ErrorCode = 0;
  ClearDirEntries();
  reading_.ForgetArchive();
  NewComment.clear();
  DroppedDirEntries = 0;
  if (!Active) {
    DeferredActions |= kDeferredList;
    return;
  }
  reading_.ArchivePath = ZipFileName;
  reading_.DriveRoot = DriveRootOf(ZipFileName);
  reading_.DriveIsFixed = FixedDrive(reading_.DriveRoot);
  ReadVolumeInfo();  // 11003 and 11004 leave List here

  EndRecord record;
  int found = OpenLastPart(ZipFileName, record, true);
  if (found < 0) return;
  if (found > 0 || !reading_.part.IsOpen()) {
    if (OnDirUpdate) OnDirUpdate(EventSender);
    return;
  }

  BusyCursorOn();
  std::uint64_t p = 0;
  bool ok = false;
  {
    ScopeExit done([&] {
      ReportProgress(report_kind::kBatchEnd, kStepLoadDirectory, "", 0);
      BusyCursorOff();
      CloseInput();
    });
    try {
      ListEntries(record, p);
      ok = true;
    } catch (...) {
      ReportFailure(kMsgUnknownInList);
    }
  }
  if (!ok) {
    ZipFileName.clear();
    reading_.ArchiveDataStart = 0;
  } else {
    // An archive behind a program whose offsets were not corrected: its data starts later by
    // the shift between the computed and the stored directory position.
    reading_.ArchiveDataStart += p - record.CentralOffset;
    reading_.HostSystem = reading_.CommentHost;
    reading_.MadeByVersion = reading_.CommentVersion;
    NewComment = ConvertName(ArchiveComment, false);
  }
  if (OnDirUpdate) OnDirUpdate(EventSender);
}

}  // namespace qv::zip
