// One extraction run's state, shared by the files that carry its steps: the loop over the
// selected entries (extractor.cc), where each entry's bytes lie (overlaps.cc), one entry's
// extraction (entry_extraction.cc), its decoding with every check (checked_decoding.cc), the
// passwords (passwords.cc) and, on POSIX, the results decoded ahead (ahead_replay.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#ifndef _WIN32
#include "ahead.h"
#endif
#include "archive.h"
#include "crypto.h"
#include "host.h"
#include "output.h"
#include "sinks.h"
#include "unzeng.h"

namespace unzeng {

// Whether the engine can decode the entry's data: a method it has, without the features it
// lacks (patched data, strong encryption, masked headers, an AES entry without its extra).
bool MethodKnown(const Entry &e);

// Decodes the entry into sink, bounded by its declared size; chunk(arg, n) follows each chunk
// of n bytes. Returns the CRC-32 of the output. Throws EngineError.
uint32_t DecodeLoop(const Entry &e, Source &src, Sink &sink, void (*chunk)(void *, size_t), void *arg);

class ExtractionRun {
 public:
  explicit ExtractionRun(const UnzEngCommandRecord &cmd);

  // See RunExtraction (extractor.h).
  int32_t Go();

 private:
  static bool Flag(int32_t v) { return v != 0; }

  bool Selected(const Entry &e) const;
  void MarkOverlaps();
  bool ProcessEntry(const Entry &e);
  bool Extract(const Entry &e, const std::vector<std::string_view> &parts);
  bool MakeDirectory(const Entry &e, const std::vector<std::string_view> &parts,
                     const std::optional<FileTimes> &times);
  bool TargetAllowed(const Entry &e, const std::vector<std::string_view> &parts,
                     const std::optional<FileTimes> &times, int &dir_fd);
  // Where one entry's output goes: nowhere (testing), memory, a link's target, or a file
  // written under a temporary name. Members in the order they must go: the sink before the
  // file it writes.
  struct Output {
    NullSink null_sink;
    LinkSink link_sink;
    std::unique_ptr<PendingFile> file;
    std::unique_ptr<Sink> owned;
    Sink *sink = &null_sink;
  };
  // False (after a skip report) when the entry has no place to go.
  bool OpenOutput(const Entry &e, int dir_fd, Output &out);
  uint8_t *MemoryBlock(const Entry &e);
  std::unique_ptr<PendingFile> MakeFile(const Entry &e, int dir_fd);
  bool PlaceLink(const Entry &e, const std::vector<std::string_view> &parts, int dir_fd,
                 const std::string &target, const std::optional<FileTimes> &times);
  bool DecodeChecked(const Entry &e, Source &src, CipherSource *cipher, Sink &sink);
  bool CheckDecoded(const Entry &e, bool encrypted, bool authentic, uint32_t crc);
  // The destination's directory of the first count parts, created when missing; out of
  // descriptors, the files decoded ahead are dropped for another try.
  int OpenDir(const std::vector<std::string_view> &parts, size_t count);
#ifndef _WIN32
  void StartAhead(const std::vector<const Entry *> &sel);
  // Whether the entry was decoded ahead and that decoding stands for the serial one: then
  // `done` is what Extract returns. Otherwise the entry is decoded here as usual.
  bool Replayed(const Entry &e, const std::vector<std::string_view> &parts, int dir_fd,
                const std::optional<FileTimes> &times, bool &done);
  // The entry's result from the workers, when it may stand for the serial decoding.
  std::unique_ptr<AheadResult> TakeAhead(const Entry &e, int dir_fd);
  // The file the result is written to or put in place from, in the entry's directory unless
  // direct; null when the entry is decoded here after all.
  std::unique_ptr<PendingFile> ReplayFile(const Entry &e, std::unique_ptr<AheadResult> &r, int dir_fd,
                                          bool direct);
  void ReplayChunks(const AheadResult &r, PendingFile *file);
#endif
  std::unique_ptr<CipherSource> Unlock(const Entry &e, const EntryLocation &where, bool &skipped);
  void Skip(const Entry &e, int type, int32_t code, const std::string &why);
  void FinishDirectories();

  const UnzEngCommandRecord &cmd_;
  Host host_;
  std::optional<Archive> archive_;
  std::unique_ptr<Destination> dest_;
  bool test_, to_memory_, dir_names_, overwrite_, update_, freshen_, verbose_;
  bool ask_passwords_ = true;
  std::string known_password_;
  uint32_t password_number_ = 0;  // counts the passwords known_password_ has held
  std::vector<std::string> specs_;              // with wildcards
  std::unordered_set<std::string> literal_specs_;  // without, folded
  std::vector<bool> overlapping_;
  std::vector<std::optional<EntryLocation>> located_;  // by entry index; empty: bad local header
  struct DirFix {
    std::string path;
    int mode;
    std::optional<FileTimes> times;
  };
  std::vector<DirFix> dirs_;
  bool memory_used_ = false;
  size_t progress_told_ = 0;  // chunks of the entry being decoded whose progress went out
#ifndef _WIN32
  // Declared last: destroyed first, so its workers stop before what they read goes.
  std::unique_ptr<DecodeAhead> ahead_;
#endif
};

}  // namespace unzeng
