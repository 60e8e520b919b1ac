// ReadSpan: copies the parts of a split or spanned archive into one single-file archive. Three
// passes: the central directory for names and sizes, the local entries byte for byte, and the
// central directory again with offsets rebased into the joined file.
#include <new>
#include <vector>

#include "platform/path_strings.h"
#include "zip/archive/byte_cursor.h"
#include "zip/archive/join_list.h"
#include "zip/archive/part_names.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/messages.h"

namespace qv::zip {

using namespace detail;

namespace {
constexpr std::size_t kScratchSize = 10240;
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
}  // namespace

struct TZipReader::JoinState {
  EndRecord record;
  std::vector<std::uint8_t> scratch;
  std::unique_ptr<TMZipDataList> items;
  std::int64_t written = 0;   // the output's current position
  std::int64_t estimate = 0;  // the joined file's expected size, for progress
};

bool TZipReader::AtEndOfPart() { return in_.AtEnd(InputHandle); }

void TZipReader::WriteExact(const void *buffer, std::uint32_t count, int32_t message_id) {
  if (!out_.Write(OutputHandle, buffer, count))
    Raise(message_id);
  if (CopyProgressKind == 2)
    ReportProgress(kReportExtraBytes, 0, "", count);
  else if (CopyProgressKind == 1)
    ReportProgress(kReportItemBytes, 0, "", count);
}

void TZipReader::CopyData(JoinState &join, std::uint64_t count, int32_t message_id) {
  while (count > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kScratchSize));
    std::int64_t got = in_.Read(InputHandle, join.scratch.data(), want);
    if (got < 0) Raise(message_id);
    if (static_cast<std::size_t>(got) < want) {
      // Data may run on into the next part at any byte, but not past the last part.
      if (!AtEndOfPart() || CurrentDisk >= LastDiskNumber) Raise(message_id);
      GetNewDisk(CurrentDisk + 1);
    }
    if (got > 0) {
      WriteExact(join.scratch.data(), static_cast<std::uint32_t>(got), message_id);
      join.written += got;
      count -= static_cast<std::uint64_t>(got);
    }
  }
}

// Pass 1: names and directory sizes; the total output size for the progress display.
void TZipReader::JoinCollectNames(JoinState &join) {
  const EndRecord &rec = join.record;
  join.items = std::make_unique<TMZipDataList>(rec.TotalEntries);
  join.estimate = std::int64_t{rec.CommentLength} + rec.CentralSize + format::kEndRecordSize;
  std::uint8_t header[format::kCentralHeaderSize];
  std::string name;
  for (std::uint64_t k = 0; k < rec.TotalEntries; ++k) {
    if (CancelRequested) Raise(kMsgCanceled, false);
    ReadCentralFixed(header, rec.ThisDisk, false);
    ByteCursor c(header);
    if (c.U32At(0) != format::kCentralSignature) Raise(kMsgCentralSignature);
    name.assign(c.U16At(format::kCentralNameLength), '\0');
    ReadExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgReadCentralName);
    std::uint32_t packed = c.U32At(format::kCentralPackedSize);
    join.items->Fill(k, name, packed, c.U16At(format::kCentralStartDisk), c.U32At(format::kCentralLocalOffset));
    std::uint16_t extra = c.U16At(format::kCentralExtraLength);
    join.estimate += std::int64_t{format::kLocalHeaderSize} + static_cast<std::int64_t>(name.size()) + extra + packed;
    if (c.U16At(format::kCentralFlags) & format::kFlagDataDescriptor)
      join.estimate += format::kDataDescriptorSize;
    std::int64_t skip = std::int64_t{extra} + c.U16At(format::kCentralCommentLength);
    if (in_.Seek(InputHandle, 1, skip) < 0) Raise(kMsgSeekInput);
  }
}

// Pass 2: the local entries, in file order, copied byte for byte. Each is matched to its
// central entry by position, then by name.
void TZipReader::JoinCopyLocals(JoinState &join) {
  std::uint8_t local[format::kLocalHeaderSize];
  std::string name;
  for (std::uint64_t k = 0; k < join.record.TotalEntries; ++k) {
    if (CancelRequested) Raise(kMsgCanceled, false);
    std::int64_t at = in_.Tell(InputHandle);
    while (in_.Read(InputHandle, local, sizeof local) != std::int64_t{sizeof local}) {
      if (!AtEndOfPart() || CurrentDisk >= LastDiskNumber) Raise(kMsgReadLocal);
      GetNewDisk(CurrentDisk + 1);
      at = 0;
    }
    ByteCursor c(local);
    if (c.U32At(0) != format::kLocalSignature) Raise(kMsgLocalSignature);
    name.assign(c.U16At(format::kLocalNameLength), '\0');
    ReadExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgReadLocalName);
    // By where the header lies, then by name in directory order: entries of one name each
    // keep their own data.
    std::ptrdiff_t index = join.items->ClaimLocal(name, static_cast<std::uint16_t>(CurrentDisk),
                                                  static_cast<std::uint32_t>(at));
    if (index < 0) Raise(kMsgLocalNotFound);
    JoinEntry &item = *join.items->Item(static_cast<std::size_t>(index));
    item.NewOffset = join.written;
    ReportProgress(kReportMessage, 0, LookupMessage(kMsgCopying) + Backslashes(item.StoredName), 0);
    WriteExact(local, sizeof local, kMsgWriteLocal);
    WriteExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgWriteLocal);
    join.written += std::int64_t{sizeof local} + static_cast<std::int64_t>(name.size());
    CopyData(join, c.U16At(format::kLocalExtraLength), kMsgReadLocalExtra);
    std::uint32_t packed = c.U32At(format::kLocalPackedSize);
    CopyData(join, packed != 0 ? packed : item.CentralPackedSize, kMsgReadData);
    if (c.U16At(format::kLocalFlags) & format::kFlagDataDescriptor)
      CopyData(join, format::kDataDescriptorSize, kMsgReadDescriptor);
  }
}

// Pass 3: the central directory again, read on from where the data ended, with every local
// header offset moved to the joined file and every disk number 0. Returns where it begins.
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
    JoinEntry *item = join.items->Item(k);
    if (item == nullptr || !item->Claimed || !join.items->NameMatches(k, name)) Raise(kMsgLocalNotFound);
    RebaseCentralHeader(header, item->NewOffset);
    WriteExact(header, sizeof header, kMsgWriteCentral);
    WriteExact(name.data(), static_cast<std::uint32_t>(name.size()), kMsgWriteCentral);
    join.written += std::int64_t{sizeof header} + static_cast<std::int64_t>(name.size());
    CopyData(join, c.U16At(format::kCentralExtraLength), kMsgReadCentralExtra);
    CopyData(join, c.U16At(format::kCentralCommentLength), kMsgReadComment);
  }
  return central_offset;
}

std::int64_t TZipReader::JoinParts(JoinState &join) {
  const EndRecord &rec = join.record;
  if (rec.CentralDisk != rec.ThisDisk)
    GetNewDisk(rec.CentralDisk);
  else
    CurrentDisk = rec.ThisDisk;
  if (in_.Seek(InputHandle, 0, rec.CentralOffset) < 0) Raise(kMsgSeekInput);
  JoinCollectNames(join);

  GetNewDisk(0);
  ReportProgress(kReportExtraStart, kStepJoin, LookupMessage(kMsgJoining), join.estimate);
  CopyProgressKind = 2;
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

int32_t TZipReader::ReadSpan(const std::string &name, std::string &output) {
  ErrorCode = 0;
  ExtractInProgress = true;
  DriveRoot = DriveRootOf(name);
  DriveIsFixed = FixedDrive(DriveRoot);
  CurrentDisk = -1;
  NewDiskWanted = false;
  CopyProgressKind = 0;
  ArchivePath = name;
  CloseHandles();
  BusyCursorOn();
  int32_t result = 0;
  JoinState join;
  std::string written;  // the file made for the output, removed again on failure
  std::string replaced;  // the existing file a named output replaces
  auto finish = [&] {
    join.items.reset();
    join.scratch = {};
    CloseInput();
    out_.Reset();
    if (OutputHandle != platform::kInvalidFile) {
      platform::SetFileStamp(OutputHandle, SourceFileDate);
      platform::CloseFile(OutputHandle);
    }
    if (result != 0 && !written.empty()) {
      platform::DeleteFile(written);
      output.clear();
    }
    CopyProgressKind = 0;
    ExtractInProgress = false;
    BusyCursorOff();
  };
  try {
    join.scratch.resize(kScratchSize);
    bool temporary = platform::ExtractFileName(output).empty();
    if (temporary) {
      std::string temp;
      MakeTempFileName("", "", temp);
      if (temp.empty()) Raise(kMsgNoTempFile);
      output = temp;
    } else {
      if (NamesPartOfSet(output, name) || NamesPartOfSet(platform::ChangeFileExt(output, ".zip"), name))
        Raise(kMsgCreateOutput);
      // An existing file of the given name goes only once the joined archive is complete: a
      // join that fails leaves it as it was.
      replaced = output;
      output = platform::ChangeFileExt(output, ".zip");
    }
    int found = OpenLastPart(name, join.record, false);
    if (found < 0) {
      result = -9;
      finish();
      return result;
    }
    if (found > 0) Raise(kMsgCanceled);
    if (platform::SameFile(output, ArchivePath)) Raise(kMsgCreateOutput);
    OutputHandle = CreateJoinOutput(temporary, output, written);
    platform::GetFileStamp(InputHandle, SourceFileDate);
    LastDiskNumber = join.record.ThisDisk;

    std::int64_t central_offset = JoinParts(join);
    EndRecord out = join.record;
    RebaseEndRecord(out, static_cast<std::uint32_t>(central_offset));
    WriteExact(out.Raw.data(), static_cast<std::uint32_t>(out.Raw.size()), kMsgWriteEndRecord);
    join.written += static_cast<std::int64_t>(out.Raw.size());
    if (in_.Seek(InputHandle, 1, format::kEndRecordSize) < 0) Raise(kMsgSeekInput);
    CopyData(join, join.record.CommentLength, kMsgReadArchiveComment);
    if (!out_.Flush(OutputHandle)) Raise(kMsgWriteEndRecord);
    if (!temporary) {
      // The private file becomes the output: the permissions any new file gets, then the name.
      platform::SetFileStamp(OutputHandle, SourceFileDate);
      if (!platform::GiveNewFileMode(OutputHandle)) Raise(kMsgCreateOutput);
      platform::CloseFile(OutputHandle);
      RemoveExisting(replaced, HowToDelete == htdFinal);
      if (!platform::RenameFileOver(written, output)) Raise(kMsgCreateOutput);
    }
  } catch (const EZipError &e) {
    ReportException(e);
    result = -7;
  } catch (const std::bad_alloc &) {
    ReportMessage(kMsgNoMemory, "");
    result = -8;
  } catch (const EOutOfMemory &) {
    ReportMessage(kMsgNoMemory, "");
    result = -8;
  } catch (const qv::Exception &e) {
    ReportMessage(kMsgUnknownInJoin, e.Message());
    result = -9;
  } catch (...) {
    result = -9;
    finish();
    throw;
  }
  finish();
  return result;
}

}  // namespace qv::zip
