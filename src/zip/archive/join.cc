// ReadSpan: copies the parts of a split or spanned archive into one single-file archive. Three
// passes: the central directory for names and sizes, the local entries byte for byte, and the
// central directory again with offsets rebased into the joined file.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/path_strings.h"
#include "zip/archive/byte_cursor.h"
#include "zip/archive/join_list.h"
#include "zip/archive/part_names.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/scope_exit.h"
#include "zip/archive/zip64_extra.h"
#include "zip/archive/zip_format.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/messages.h"
#include "zip/core/progress.h"

namespace qv::zip {

using namespace detail;

namespace {
constexpr std::size_t kScratchSize = 10240;
// A data descriptor with signature and 8-byte sizes.
constexpr std::size_t kLongestDescriptor = 24;
// A zip64 end record and its locator.
constexpr std::uint64_t kZip64EndBytes = format::kZip64EndSize + format::kZip64LocatorSize;
constexpr int kMaxParts = 999;
// New temporary names tried when the one made is taken before the joined file is created there.
constexpr int kTempNameTries = 100;

// Whether path is the archive itself or one of the part files next to it in either naming
// style. Removing or creating the output there would destroy the set being joined.
bool NamesPartOfSet(const std::string &path, const std::string &archive) {
  if (platform::SameFile(path, archive)) return true;
  struct Style {
    bool strip, compatible;
  };
  for (Style style : {Style{false, false}, Style{true, false}, Style{false, true}}) {
    for (int k = 0; k < kMaxParts; ++k) {
      std::string part = zip::PartFileName(archive, style.strip, k, -1, style.compatible);
      if (!platform::FileExists(part)) break;
      if (platform::SameFile(path, part)) return true;
    }
  }
  return false;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}  // namespace

struct TZipReader::JoinState {
  explicit JoinState(TZipReader &owner) : reader(owner), reading(owner.reading_) {}
  TZipReader &reader;
  ArchiveReading &reading;
  EndRecord record;
  std::uint64_t end_position = 0;  // where the end record stands on the last part
  bool zip64_records = false;      // the set ends in zip64 end records
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint8_t> extra;  // the extra field (or comment) being copied
  std::unique_ptr<TMZipDataList> items;
  std::int64_t written = 0;   // the output's current position
  std::int64_t estimate = 0;  // the joined file's expected size, for progress

  // Reads count bytes, running on into the next part where one ends, as data may; fewer only
  // at the end of the last part. A short read inside a part raises message_id.
  std::size_t ReadOn(std::uint8_t *buffer, std::size_t count, int32_t message_id);
  // Reads length bytes into extra; raises message_id when they are not all there.
  void ReadExtra(std::size_t length, int32_t message_id);
  // Moves the input back by count bytes, into earlier parts where needed.
  void StepBack(std::uint64_t count);
  // Takes the figures of the zip64 end record, when the last part holds one before its end
  // record, into record.
  void TakeZip64EndRecord();
  // Copies the data descriptor that follows item's data, in whichever form it has.
  void CopyDescriptor(const JoinEntry &item, bool wide_first);
};

bool TZipReader::AtEndOfPart() { return reading_.part.AtEnd(); }

void TZipReader::WriteExact(const void *buffer, std::uint32_t count, int32_t message_id) {
  if (!output_.Write(buffer, count)) Raise(message_id);
  if (reading_.CopyProgressKind == 2)
    ReportProgress(report_kind::kExtraBytes, 0, "", count);
  else if (reading_.CopyProgressKind == 1)
    ReportProgress(report_kind::kItemBytes, 0, "", count);
}

void TZipReader::CopyData(JoinState &join, std::uint64_t count, int32_t message_id) {
  while (count > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kScratchSize));
    std::int64_t got = reading_.part.Read(join.scratch.data(), want);
    if (got < 0) Raise(message_id);
    if (static_cast<std::size_t>(got) < want) {
      // Data may run on into the next part at any byte, but not past the last part.
      if (!AtEndOfPart() || reading_.CurrentDisk >= reading_.LastDiskNumber) Raise(message_id);
      GetNewDisk(reading_.CurrentDisk + 1);
    }
    if (got > 0) {
      WriteExact(join.scratch.data(), static_cast<std::uint32_t>(got), message_id);
      join.written += got;
      count -= static_cast<std::uint64_t>(got);
    }
  }
}

std::size_t TZipReader::JoinState::ReadOn(std::uint8_t *buffer, std::size_t count, int32_t message_id) {
  std::size_t done = 0;
  while (done < count) {
    std::int64_t got = reading.part.Read(buffer + done, count - done);
    if (got < 0) Raise(message_id);
    done += static_cast<std::size_t>(got);
    if (done == count) break;
    if (!reader.AtEndOfPart()) Raise(message_id);
    if (reading.CurrentDisk >= reading.LastDiskNumber) break;
    reader.GetNewDisk(reading.CurrentDisk + 1);
  }
  return done;
}

void TZipReader::JoinState::ReadExtra(std::size_t length, int32_t message_id) {
  extra.resize(length);
  if (ReadOn(extra.data(), length, message_id) != length) Raise(message_id);
}

void TZipReader::JoinState::StepBack(std::uint64_t count) {
  while (count > 0) {
    std::int64_t here = reading.part.Tell();
    if (here < 0) Raise(kMsgSeekInput);
    if (static_cast<std::uint64_t>(here) >= count) {
      if (reading.part.Seek(0, here - static_cast<std::int64_t>(count)) < 0) Raise(kMsgSeekInput);
      return;
    }
    count -= static_cast<std::uint64_t>(here);
    if (reading.CurrentDisk <= 0) Raise(kMsgSeekInput);
    reader.GetNewDisk(reading.CurrentDisk - 1);
    if (reading.part.Seek(2, 0) < 0) Raise(kMsgSeekInput);
  }
}

// The zip64 end record, found and checked as the directory reader does; figures that
// contradict the part are not taken: the end record's own then stand.
void TZipReader::JoinState::TakeZip64EndRecord() {
  end_position = reading.EOCPosition;
  if (record.Zip64Bytes != 0 || reader.ReadZip64End(record)) zip64_records = true;
}

// The descriptor's form is told from its bytes against the directory's CRC and sizes; it is
// read four bytes at a time, so that no byte past it is read unless a longer form preferred
// to it matched that far.
void TZipReader::JoinState::CopyDescriptor(const JoinEntry &item, bool wide_first) {
  DescriptorFacts facts;
  facts.Crc = item.CentralCrc;
  facts.PackedSize = item.CentralPackedSize;
  facts.UnpackedSize = item.CentralUnpackedSize;
  facts.WideFirst = wide_first;
  constexpr std::size_t kStep = 4;
  std::uint8_t bytes[kLongestDescriptor];
  std::size_t have = 0;
  int length = 0;
  while (length == 0) {
    std::size_t got = have < sizeof bytes ? ReadOn(bytes + have, kStep, kMsgReadDescriptor) : 0;
    have += got;
    length = DescriptorLength(std::span(bytes, have), got < kStep, facts);
  }
  if (length < 0) Raise(kMsgReadDescriptor);
  if (have > static_cast<std::size_t>(length)) StepBack(have - static_cast<std::size_t>(length));
  reader.WriteExact(bytes, static_cast<std::uint32_t>(length), kMsgReadDescriptor);
  written += length;
}

// Pass 1: names and directory figures; the total output size for the progress display.
void TZipReader::JoinCollectNames(JoinState &join) {
  const EndRecord &rec = join.record;
  // Items are made as headers are read; a count no list can hold cannot be read either.
  if (rec.TotalEntries > std::numeric_limits<std::size_t>::max()) Raise(kMsgReadCentral);
  join.items = std::make_unique<TMZipDataList>(static_cast<std::size_t>(rec.TotalEntries));
  std::uint64_t estimate = SaturatingAdd(rec.CentralSize, std::uint64_t{rec.CommentLength} + format::kEndRecordSize +
                                                              (join.zip64_records ? kZip64EndBytes : 0));
  std::uint8_t header[format::kCentralHeaderSize];
  std::string name;
  for (std::uint64_t k = 0; k < rec.TotalEntries; ++k) {
    if (CancelRequested) Raise(kMsgCanceled, false);
    ReadCentralFixed(header, rec.ThisDisk, false);
    ByteCursor c(header);
    if (c.U32At(0) != format::kCentralSignature) Raise(kMsgCentralSignature);
    name.assign(c.U16At(format::kCentralNameLength), '\0');
    ReadExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgReadCentralName);
    join.ReadExtra(c.U16At(format::kCentralExtraLength), kMsgReadCentralExtra);
    Zip64Values v;
    v.UnpackedSize = c.U32At(format::kCentralUnpackedSize);
    v.PackedSize = c.U32At(format::kCentralPackedSize);
    v.LocalHeaderOffset = c.U32At(format::kCentralLocalOffset);
    v.StartDisk = c.U16At(format::kCentralStartDisk);
    Zip64Marks marks;
    marks.UnpackedSize = v.UnpackedSize == format::kOverflow32;
    marks.PackedSize = v.PackedSize == format::kOverflow32;
    marks.LocalHeaderOffset = v.LocalHeaderOffset == format::kOverflow32;
    marks.StartDisk = v.StartDisk == format::kOverflow16;
    // Marked fields without a zip64 block keep their stored values, as the reader takes them.
    if (ReadZip64Extra(join.extra, marks, v) == Zip64ExtraResult::kShort) Raise(kMsgReadCentralExtra);
    JoinEntry &item = join.items->Fill(static_cast<std::size_t>(k), name, v.PackedSize, v.StartDisk,
                                       v.LocalHeaderOffset);
    item.CentralUnpackedSize = v.UnpackedSize;
    item.CentralCrc = c.U32At(format::kCentralCrc);
    std::uint64_t entry = std::uint64_t{format::kLocalHeaderSize} + name.size() + join.extra.size();
    if (c.U16At(format::kCentralFlags) & format::kFlagDataDescriptor)
      entry += HasZip64Block(join.extra) ? kLongestDescriptor : format::kDataDescriptorSize;
    estimate = SaturatingAdd(estimate, SaturatingAdd(entry, v.PackedSize));
    join.ReadExtra(c.U16At(format::kCentralCommentLength), kMsgReadComment);
  }
  join.estimate = static_cast<std::int64_t>(std::min<std::uint64_t>(estimate, std::numeric_limits<std::int64_t>::max()));
}

// Pass 2: the local entries, in file order, copied byte for byte. Each is matched to its
// central entry by position, then by name.
void TZipReader::JoinCopyLocals(JoinState &join) {
  std::uint8_t local[format::kLocalHeaderSize];
  std::string name;
  for (std::uint64_t k = 0; k < join.record.TotalEntries; ++k) {
    if (CancelRequested) Raise(kMsgCanceled, false);
    std::int64_t at = reading_.part.Tell();
    while (reading_.part.Read(local, sizeof local) != std::int64_t{sizeof local}) {
      if (!AtEndOfPart() || reading_.CurrentDisk >= reading_.LastDiskNumber) Raise(kMsgReadLocal);
      GetNewDisk(reading_.CurrentDisk + 1);
      at = 0;
    }
    ByteCursor c(local);
    if (c.U32At(0) != format::kLocalSignature) Raise(kMsgLocalSignature);
    name.assign(c.U16At(format::kLocalNameLength), '\0');
    ReadExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgReadLocalName);
    // By where the header lies, then by name in directory order: entries of one name each
    // keep their own data.
    std::ptrdiff_t index = join.items->ClaimLocal(
        name, static_cast<std::uint32_t>(reading_.CurrentDisk), static_cast<std::uint64_t>(at));
    if (index < 0) Raise(kMsgLocalNotFound);
    JoinEntry &item = *join.items->Item(static_cast<std::size_t>(index));
    item.NewOffset = join.written;
    ReportProgress(report_kind::kMessage, 0, LookupMessage(kMsgCopying) + Backslashes(item.StoredName),
                   0);
    join.ReadExtra(c.U16At(format::kLocalExtraLength), kMsgReadLocalExtra);
    WriteExact(local, sizeof local, kMsgWriteLocal);
    WriteExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgWriteLocal);
    if (!join.extra.empty())
      WriteExact(join.extra.data(), static_cast<std::uint32_t>(join.extra.size()), kMsgWriteLocal);
    join.written += std::int64_t{sizeof local} + static_cast<std::int64_t>(name.size() + join.extra.size());
    // The local sizes, from its zip64 block where marked; a size of 0 (written before the data
    // was) or a mark without a block leaves the directory's.
    Zip64Values v;
    v.UnpackedSize = c.U32At(format::kLocalUnpackedSize);
    v.PackedSize = c.U32At(format::kLocalPackedSize);
    Zip64Marks marks;
    marks.UnpackedSize = v.UnpackedSize == format::kOverflow32;
    marks.PackedSize = v.PackedSize == format::kOverflow32;
    Zip64ExtraResult wide = ReadZip64Extra(join.extra, marks, v);
    if (wide == Zip64ExtraResult::kShort) Raise(kMsgReadLocalExtra);
    std::uint64_t packed = marks.PackedSize && wide != Zip64ExtraResult::kApplied ? 0 : v.PackedSize;
    CopyData(join, packed != 0 ? packed : item.CentralPackedSize, kMsgReadData);
    if (c.U16At(format::kLocalFlags) & format::kFlagDataDescriptor)
      join.CopyDescriptor(item, HasZip64Block(join.extra));
  }
}

// Pass 3: the central directory again, read on from where the data ended, with every local
// header offset moved to the joined file (into its zip64 block where it does not fit) and
// every disk number 0. Returns where it begins.
std::int64_t TZipReader::JoinWriteDirectory(JoinState &join) {
  std::uint8_t header[format::kCentralHeaderSize];
  std::string name;
  std::int64_t central_offset = join.written;
  for (std::uint64_t k = 0; k < join.record.TotalEntries; ++k) {
    if (CancelRequested) Raise(kMsgCanceled, false);
    ReadCentralFixed(header, join.record.ThisDisk, true);
    ByteCursor c(header);
    if (c.U32At(0) != format::kCentralSignature) Raise(kMsgCentralSignature);
    name.assign(c.U16At(format::kCentralNameLength), '\0');
    ReadExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgReadCentralName);
    if (k == 0) central_offset = join.written;
    // The directory is read in the order of the first pass: header k is item k.
    JoinEntry *item = join.items->Item(static_cast<std::size_t>(k));
    if (item == nullptr || !item->Claimed || !join.items->NameMatches(static_cast<std::size_t>(k), name))
      Raise(kMsgLocalNotFound);
    join.ReadExtra(c.U16At(format::kCentralExtraLength), kMsgReadCentralExtra);
    switch (RebaseCentralEntry(header, join.extra, static_cast<std::uint64_t>(item->NewOffset))) {
      case CentralRebase::kDone: break;
      case CentralRebase::kShortZip64: Raise(kMsgReadCentralExtra);
      case CentralRebase::kTooLong: Raise(kMsgWriteCentral);
    }
    WriteExact(header, sizeof header, kMsgWriteCentral);
    WriteExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgWriteCentral);
    if (!join.extra.empty())
      WriteExact(join.extra.data(), static_cast<std::uint32_t>(join.extra.size()), kMsgWriteCentral);
    join.written += std::int64_t{sizeof header} + static_cast<std::int64_t>(name.size() + join.extra.size());
    CopyData(join, c.U16At(format::kCentralCommentLength), kMsgReadComment);
  }
  return central_offset;
}

std::int64_t TZipReader::JoinParts(JoinState &join) {
  const EndRecord &rec = join.record;
  if (rec.CentralDisk != rec.ThisDisk)
    GetNewDisk(rec.CentralDisk);
  else
    reading_.CurrentDisk = rec.ThisDisk;
  if (reading_.part.Seek(0, rec.CentralOffset) < 0) Raise(kMsgSeekInput);
  JoinCollectNames(join);

  GetNewDisk(0);
  ReportProgress(report_kind::kExtraStart, kStepJoin, LookupMessage(kMsgJoining), join.estimate);
  reading_.CopyProgressKind = 2;
  std::uint8_t marker[4];
  ReadExact(marker, sizeof marker, kMsgSpanMarker);
  if (ByteCursor(marker).U32() != format::kSpanningMarker) Raise(kMsgSpanMarker);

  JoinCopyLocals(join);
  return JoinWriteDirectory(join);
}

// Creates the joined file. Under a temporary name it is made exclusively, so that nothing
// planted at the name (a link to another file) is ever opened; a name taken meanwhile is passed
// over for a new one. A named output is written as a private file beside it and renamed over
// it at the end. written gets the name of the file made.
platform::FileHandle TZipReader::CreateJoinOutput(bool temporary, std::string &output, std::string &written) {
  if (!temporary) {
    platform::FileHandle h = platform::CreateTempBeside(output, written);
    if (h == platform::kInvalidFile) Raise(kMsgCreateOutput);
    return h;
  }
  for (int tries = 0;; ++tries) {
    bool taken = false;
    platform::FileHandle h = platform::CreateFileExclusive(output, &taken);
    if (h != platform::kInvalidFile) {
      written = output;
      return h;
    }
    if (!taken || tries >= kTempNameTries) Raise(kMsgCreateOutput);
    std::string temp;
    MakeTempFileName("", "", temp);
    if (temp.empty()) Raise(kMsgNoTempFile);
    output = temp;
  }
}

bool TZipReader::PlanJoinOutput(const std::string &name, std::string &output, std::string &replaced) {
  if (platform::ExtractFileName(output).empty()) {
    std::string temp;
    MakeTempFileName("", "", temp);
    if (temp.empty()) Raise(kMsgNoTempFile);
    output = temp;
    return true;
  }
  if (NamesPartOfSet(output, name) || NamesPartOfSet(platform::ChangeFileExt(output, ".zip"), name))
    Raise(kMsgCreateOutput);
  // An existing file of the given name goes only once the joined archive is complete: a
  // join that fails leaves it as it was.
  replaced = output;
  output = platform::ChangeFileExt(output, ".zip");
  return false;
}

void TZipReader::WriteJoinedEnd(JoinState &join, std::int64_t central_offset) {
  std::vector<std::uint8_t> end =
      JoinedEndRecords(join.record, static_cast<std::uint64_t>(join.written - central_offset),
                       static_cast<std::uint64_t>(central_offset), join.zip64_records);
  WriteExact(end.data(), static_cast<std::uint32_t>(end.size()), kMsgWriteEndRecord);
  join.written += static_cast<std::int64_t>(end.size());
  // The comment follows the end record on the last part, behind any zip64 records.
  if (reading_.CurrentDisk != reading_.LastDiskNumber) GetNewDisk(reading_.LastDiskNumber);
  if (reading_.part.Seek(0, static_cast<std::int64_t>(join.end_position + format::kEndRecordSize)) < 0)
    Raise(kMsgSeekInput);
  CopyData(join, join.record.CommentLength, kMsgReadArchiveComment);
  if (!output_.Flush()) Raise(kMsgWriteEndRecord);
}

void TZipReader::PutJoinedFile(const std::string &written, const std::string &output,
                               const std::string &replaced) {
  platform::SetFileStamp(output_.Handle(), reading_.SourceFileDate);
  if (!platform::GiveNewFileMode(output_.Handle())) Raise(kMsgCreateOutput);
  output_.Close();
  RemoveExisting(replaced, HowToDelete == htdFinal);
  if (!platform::RenameFileOver(written, output)) Raise(kMsgCreateOutput);
}

void TZipReader::EndJoin(JoinState &join, int32_t result, const std::string &written, std::string &output) {
  join.items.reset();
  join.scratch = {};
  CloseInput();
  if (output_.IsOpen()) platform::SetFileStamp(output_.Handle(), reading_.SourceFileDate);
  output_.Close();
  if (result != 0 && !written.empty()) {
    platform::DeleteFile(written);
    output.clear();
  }
  reading_.CopyProgressKind = 0;
  ExtractInProgress = false;
  BusyCursorOff();
}

int32_t TZipReader::ReadSpan(const std::string &name, std::string &output) {
  ErrorCode = 0;
  ExtractInProgress = true;
  reading_.DriveRoot = DriveRootOf(name);
  reading_.DriveIsFixed = FixedDrive(reading_.DriveRoot);
  reading_.CurrentDisk = -1;
  reading_.NewDiskWanted = false;
  reading_.CopyProgressKind = 0;
  reading_.ArchivePath = name;
  CloseInput();
  output_.Close();
  BusyCursorOn();
  int32_t result = 0;
  JoinState join(*this);
  std::string written;   // the file made for the output, removed again on failure
  std::string replaced;  // the existing file a named output replaces
  ScopeExit done([&] { EndJoin(join, result, written, output); });
  try {
    join.scratch.resize(kScratchSize);
    bool temporary = PlanJoinOutput(name, output, replaced);
    int found = OpenLastPart(name, join.record, false);
    if (found < 0) return result = -9;
    if (found > 0) Raise(kMsgCanceled);
    if (platform::SameFile(output, reading_.ArchivePath)) Raise(kMsgCreateOutput);
    output_.Adopt(CreateJoinOutput(temporary, output, written));
    platform::GetFileStamp(reading_.part.Handle(), reading_.SourceFileDate);
    join.TakeZip64EndRecord();
    reading_.LastDiskNumber = join.record.ThisDisk;

    std::int64_t central_offset = JoinParts(join);
    WriteJoinedEnd(join, central_offset);
    if (!temporary) PutJoinedFile(written, output, replaced);
  } catch (...) {
    result = -9;  // also for an exception passed on, so that the clean-up removes the output
    result = ReportFailure(kMsgUnknownInJoin);
  }
  return result;
}

}  // namespace qv::zip
