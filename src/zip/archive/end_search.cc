// FindEndRecord: opens the archive file and finds its end-of-central-directory record with at
// most two reads, the last 22 bytes and then one buffer of up to 65557 bytes.
#include <algorithm>
#include <vector>

#include "zip/archive/byte_cursor.h"
#include "zip/archive/reader_support.h"
#include "zip/archive/zip_reader.h"
#include "zip/core/progress.h"

namespace qv::zip {

using namespace detail;

namespace {
constexpr std::int64_t kBytesPerMb = 1048576;

bool ReadWord(ArchivePart &part, std::uint32_t &word) {
  std::uint8_t b[4];
  if (part.Read(b, sizeof b) != 4) return false;
  word = ByteCursor(b).U32();
  return true;
}
}  // namespace

bool TZipReader::FindEndRecord(EndRecord &record) {
  NewComment.clear();
  ArchiveComment.clear();
  reading_.EOCPosition = 0;
  CloseInput();
  if (!reading_.part.Open(reading_.ArchivePath)) {
    ReportMessage(kMsgZipNotOpened, "");
    return false;
  }
  // A first part starts with the spanning marker and then a local header.
  std::uint32_t word = 0;
  if (ReadWord(reading_.part, word) && word == format::kSpanningMarker &&
      ReadWord(reading_.part, word) && word == format::kLocalSignature)
    reading_.IsSpanned = true;

  std::int64_t pos = reading_.part.Seek(2, -std::int64_t{format::kEndRecordSize});
  std::int64_t size = pos >= 0 ? pos + std::int64_t{format::kEndRecordSize} : pos;
  // Any size the file layer can seek in is read: positions are 64-bit throughout.
  if (size < 0) {
    CloseInput();
    if (Verbose)
      ReportProgress(report_kind::kMessage, 0,
                     "Opening EOC seek/size error " + std::to_string(size / kBytesPerMb) + "Mb", 0);
    return false;
  }
  reading_.ArchiveFileSize = reading_.PhysicalFileSize = static_cast<std::uint64_t>(size);

  std::uint8_t last[format::kEndRecordSize];
  if (reading_.part.Read(last, sizeof last) == std::int64_t{sizeof last} &&
      HasEndSignatureAt(last, 0)) {
    reading_.EOCPosition = static_cast<std::uint64_t>(size - std::int64_t{format::kEndRecordSize});
    record = EndRecord::Decode(last);
    return true;  // no comment: the first read was enough
  }

  std::size_t b = static_cast<std::size_t>(std::min<std::int64_t>(size, format::kEndSearchSpan));
  std::vector<std::uint8_t> buffer;
  std::optional<std::size_t> hit;
  try {
    if (reading_.part.Seek(2, -static_cast<std::int64_t>(b)) < 0)
      Raise(kMsgSeekInput);
    buffer.resize(b);
    if (reading_.part.Read(buffer.data(), b) != static_cast<std::int64_t>(b))
      Raise(kMsgReadEndRecord);
    hit = ScanBackForEndRecord(buffer);
  } catch (const EZipError &) {
    hit.reset();  // a failed search is a search without a match
  }
  if (!hit) {
    CloseInput();
    return false;
  }

  std::size_t i = *hit;
  reading_.EOCPosition = static_cast<std::uint64_t>(size - static_cast<std::int64_t>(b) +
                                           static_cast<std::int64_t>(i));
  record = EndRecord::Decode(std::span(buffer).subspan(i));
  std::size_t c = record.CommentLength;
  std::size_t comment_start = i + format::kEndRecordSize;
  std::size_t comment_end = std::min(comment_start + c, b);
  if (c > 0)
    ArchiveComment.assign(reinterpret_cast<const char *>(buffer.data()) + comment_start,
                          comment_end - comment_start);

  // t: how far the record and its stated comment end before (negative) or past the file's end.
  std::int64_t t = static_cast<std::int64_t>(comment_start + c) - static_cast<std::int64_t>(b);
  if (t != 0) {
    reading_.ArchiveFileSize =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(reading_.ArchiveFileSize) + t);
    std::span<const std::uint8_t> trailer;
    if (comment_start + c < b) trailer = std::span(buffer).subspan(comment_start + c);
    if (TrailingDataWarns(reading_.PhysicalFileSize, reading_.ArchiveFileSize, trailer))
      ReportMessage(kMsgGarbageAtEnd, "");
  }
  // Leave the position after the record, as the callers expect.
  reading_.part.Seek(0, static_cast<std::int64_t>(reading_.EOCPosition + format::kEndRecordSize));
  return true;
}

}  // namespace qv::zip
