// TZipReader: the archive-reading half of the zip worker. It keeps the directory of the current
// archive and the state of reading a single-file or multi-part archive, and carries out the
// operations on it: the directory read (List), the end-record search, finding and prompting
// for the parts of split and spanned sets, the drive checks and the join of a set into one
// file. TZipWorker (zip/engine) derives from it and adds the engine side.
//
// Threading: one operation at a time, on the caller's thread. Ownership: the reader owns its
// directory entries, and the part it reads and the joined file it writes, which no operation
// leaves open; events are borrowed handlers the facade copies in.
#ifndef QV_ZIP_ARCHIVE_ZIP_READER_H
#define QV_ZIP_ARCHIVE_ZIP_READER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "zip/archive/archive_reading.h"
#include "zip/archive/dir_entry.h"
#include "zip/archive/end_record.h"
#include "zip/archive/join_output.h"
#include "zip/archive/reader_messages.h"
#include "zip/core/zip_base.h"

namespace qv::zip {

// How names from MS-DOS hosts are converted.
enum CodePageOpts : std::uint8_t { cpAuto = 0, cpNone = 1, cpOEM = 2 };
// How a file is deleted: for good or into the recycle bin.
enum DeleteOpts : std::uint8_t { htdFinal = 0, htdAllowUndo = 1 };
// Members of the SpanOpts set (bit n = member n).
enum SpanOpt : std::uint8_t { spNoVolumeName = 0, spCompatName = 1, spWipeFiles = 2, spTryFormat = 3 };
// The AddOpts member the drive check looks at.
inline constexpr int kAddDiskSpanErase = 17;
// Members of DeferredActions.
inline constexpr std::uint8_t kDeferredList = 1u << 0;
inline constexpr std::uint8_t kDeferredComment = 1u << 1;

// The directory events. Sender is the reader's EventSender.
using TDirUpdateEvent = std::function<void(TObject *Sender)>;
// ZipEntry is passed by value: the handler works on a copy.
using TNewNameEvent = std::function<void(TObject *Sender, int32_t SeqNo, ZipDirEntry ZipEntry)>;
using TGetNextDiskEvent = std::function<void(TObject *Sender, int32_t DiskSeqNo, int32_t DiskTotal,
                                             std::string Drive, bool &AbortAction)>;

class TZipReader : public TZipBase {
 public:
  TZipReader();
  ~TZipReader() override;
  TZipReader(const TZipReader &) = delete;
  TZipReader &operator=(const TZipReader &) = delete;

  // --- Settings copied in from the facade. ------------------------------------------------
  CodePageOpts CodePage = cpAuto;
  bool UseDirOnlyEntries = false;
  DeleteOpts HowToDelete = htdAllowUndo;
  std::uint32_t SpanOptions = 0;  // set of SpanOpt
  std::uint32_t AddOptions = 0;   // set of AddOpts members
  TDirUpdateEvent OnDirUpdate;
  TNewNameEvent OnNewName;
  TGetNextDiskEvent OnGetNextDisk;

  // --- The current archive. -------------------------------------------------------------
  std::string ZipFileName;
  std::vector<std::unique_ptr<ZipDirEntry>> DirEntries;
  int32_t DroppedDirEntries = 0;
  std::uint8_t DeferredActions = 0;
  std::string NewComment;      // archive comment in the system code page
  std::string ArchiveComment;  // archive comment as stored
  bool ExtractInProgress = false;

  // --- Archive-reading state. --------------------------------------------------------------
  // What the operations below found out, under the names the worker's callers know (what
  // each means: archive_reading.h); written by the reader alone.
  const std::string &ArchivePath() const { return reading_.ArchivePath; }
  // The part now open for reading; kInvalidFile when none is.
  platform::FileHandle InputHandle() const { return reading_.part.Handle(); }
  // The joined file being written; kInvalidFile when none is.
  platform::FileHandle OutputHandle() const { return output_.Handle(); }
  int32_t CurrentDisk() const { return reading_.CurrentDisk; }
  int32_t LastDiskNumber() const { return reading_.LastDiskNumber; }
  bool IsSpanned() const { return reading_.IsSpanned; }
  bool NewDiskWanted() const { return reading_.NewDiskWanted; }
  std::uint64_t ArchiveFileSize() const { return reading_.ArchiveFileSize; }
  std::uint64_t PhysicalFileSize() const { return reading_.PhysicalFileSize; }
  std::uint64_t EOCPosition() const { return reading_.EOCPosition; }
  std::uint64_t CentralDirOffset() const { return reading_.CentralDirOffset; }
  std::uint64_t ArchiveDataStart() const { return reading_.ArchiveDataStart; }
  bool StructureWarning() const { return reading_.StructureWarning; }
  std::uint8_t HostSystem() const { return reading_.HostSystem; }
  std::uint8_t MadeByVersion() const { return reading_.MadeByVersion; }
  const platform::FileStamp &SourceFileDate() const { return reading_.SourceFileDate; }
  std::uint8_t CopyProgressKind() const { return reading_.CopyProgressKind; }
  const std::string &DriveRoot() const { return reading_.DriveRoot; }
  bool DriveIsFixed() const { return reading_.DriveIsFixed; }
  const std::string &VolumeLabel() const { return reading_.VolumeLabel; }
  std::int64_t DiskTotalSize() const { return reading_.DiskTotalSize; }
  std::int64_t DiskFreeSpace() const { return reading_.DiskFreeSpace; }

  // --- Directory. -------------------------------------------------------------------------
  // Releases every entry, last to first.
  void ClearDirEntries();
  // Entries in DirEntries, or 0 while ZipFileName is empty.
  int32_t EntryCount() const;
  // Stores the name and re-reads the directory. Drive errors (11003, 11004) pass to the caller.
  void AssignZipFileName(const std::string &name);
  // Stores the Active flag; becoming active with a deferred read pending reads the directory.
  void SwitchActive(bool value);
  // Re-reads the directory of ZipFileName into DirEntries. Failures are reported, not raised,
  // except the drive errors 11003 and 11004, which leave as EZipError.
  void List();
  // Converts a name or comment between the OEM and the system code page when the host of the
  // last header read calls for it (toward_oem selects the direction); otherwise returns text.
  std::string ConvertName(const std::string &text, bool toward_oem) const;
  // Reads exactly count bytes from the open part; a short read raises EZipError(message_id).
  void ReadExact(void *buffer, std::uint32_t count, int32_t message_id);

  // --- End record. --------------------------------------------------------------------------
  // Opens ArchivePath as the current part and finds its end record; true with the handle open and
  // positioned after the record, false with it closed.
  bool FindEndRecord(EndRecord &record);

  // --- Multi-part sets. -------------------------------------------------------------------
  // Finds and opens the part holding the end record. 0: found, the part open;
  // 1: no archive (quiet only) or the user declined the last disk; -1: a failure, reported
  // unless quiet.
  int OpenLastPart(const std::string &name, EndRecord &record, bool quiet);
  // Closes the current part and opens part n (0-based), prompting as needed. Raises 11007
  // (cancel), 11025 (unattended), 11001 (missing part on a fixed drive).
  void GetNewDisk(int32_t n);
  // Prompts until the drive holds a readable disk; raises 11007 without showing on cancel.
  void AskForDisk();
  // Whether part CurrentDisk is available; rewrites ArchivePath to that part's name.
  bool CheckDiskPresent();
  // Rewrites name into the name of part CurrentDisk in the SpanOptions style.
  void PartFileName(std::string &name, bool strip) const;
  // The bare name of a numbered part found next to base (a name without extension), or "".
  std::string FindPartFile(const std::string &base, bool compatible) const;

  // --- Drive and volume. --------------------------------------------------------------------
  // Checks DriveRoot and reads its label and sizes. Raises 11003 / 11004 for a bad drive.
  bool ReadVolumeInfo();
  // bit 0: free space into DiskFreeSpace; bit 1: total size into DiskTotalSize.
  void QueryDiskSpace(int which);

  // --- Join. ----------------------------------------------------------------------------
  // Joins the set named by name into one single-file archive. output is a directory (a new
  // temporary name is made there and returned) or a file path (replaced; its extension becomes
  // ".zip"). 0 on success; -7 a zip error, -8 out of memory, -9 anything else or no last part.
  // On failure the output is deleted and output emptied; the parts are never written.
  int32_t ReadSpan(const std::string &name, std::string &output);

 protected:
  // Forgets the figures of the archive read before (ArchiveReading::ForgetArchive), for the
  // worker's Reset.
  void ForgetArchive() { reading_.ForgetArchive(); }
  // Reports the exception being handled, for use inside a catch block: -7 an EZipError, -8
  // out of memory, -9 another library exception (shown as unknown_message with its text). Any
  // other exception is passed on to the caller.
  int32_t ReportFailure(int32_t unknown_message);

 private:
  struct JoinState;
  void ReadCentralFixed(std::uint8_t *header, std::uint32_t last_disk, bool by_position);
  bool ReadZip64End(EndRecord &record);
  std::uint64_t LocateCentralDirectory(EndRecord &record);
  std::unique_ptr<ZipDirEntry> ReadDirEntry(std::uint32_t last_disk);
  void ListEntries(EndRecord &record, std::uint64_t &position);
  std::string FindNumberedLastPart(const std::string &name, EndRecord &record, int &index,
                                   bool &tried);
  struct LastPartSearch;
  // The file to read in place of a name that does not exist: the last numbered part on a fixed
  // drive, a part of either naming style on a removable one; "" when there is none. Raises
  // 11002 when a compatible part (.z01) stands beside the numbered one found.
  std::string SearchLastPart(const std::string &name, EndRecord &record, LastPartSearch &search);
  // Reads the end record of ArchivePath, asking for the last disk until one holds it: 0 found,
  // the part open; 1 declined through OnGetNextDisk; -1 no part found, reported. Raises what
  // OpenLastPart catches, with quiet cleared for the failures that are always reported.
  int ReadLastEndRecord(EndRecord &record, const LastPartSearch &search, bool &quiet);
  void JoinCollectNames(JoinState &join);
  void JoinCopyLocals(JoinState &join);
  std::int64_t JoinWriteDirectory(JoinState &join);
  std::int64_t JoinParts(JoinState &join);
  // Settles the joined file's name: a new temporary one when output names a folder (true),
  // else output with the extension ".zip", the file there (replaced) going only once the join
  // is complete. Raises 11027 without a temporary name, 11009 for a name of the set's parts.
  bool PlanJoinOutput(const std::string &name, std::string &output, std::string &replaced);
  platform::FileHandle CreateJoinOutput(bool temporary, std::string &output, std::string &written);
  // The end records of the joined file with central_offset its directory's position, the archive
  // comment after them, and the last bytes handed to the system.
  void WriteJoinedEnd(JoinState &join, std::int64_t central_offset);
  // A named output: the private file written beside it gets the last part's time stamp and a
  // new file's permissions, and then its name, over the file it replaces.
  void PutJoinedFile(const std::string &written, const std::string &output, const std::string &replaced);
  // The clean-up of every join that got past its start: the input closed, the output stamped
  // and closed, and after a failure (result not 0) the file made deleted and output emptied.
  void EndJoin(JoinState &join, int32_t result, const std::string &written, std::string &output);
  void CopyData(JoinState &join, std::uint64_t count, int32_t message_id);
  void WriteExact(const void *buffer, std::uint32_t count, int32_t message_id);
  bool AtEndOfPart();

  void CloseInput() { reading_.part.Close(); }

  // Tests only: sets what a step starts from where no operation gets there alone.
  friend struct ReaderTestSeam;

  ArchiveReading reading_;
  JoinOutput output_;
};

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_ZIP_READER_H
