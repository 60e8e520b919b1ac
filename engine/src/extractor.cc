// The extraction loop: select entries, check them, decode, write under temporary names, check
// the CRC, put the files in place, and tell the host at every step.
#include "extractor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <thread>

#include "ahead.h"
#endif
#include "archive.h"
#include "crc32.h"
#include "crypto.h"
#include "decoder.h"
#include "engine_error.h"
#include "host.h"
#include "host_text.h"
#include "names.h"
#include "output.h"
#include "sinks.h"
#include "zip_format.h"

namespace unzeng {
namespace {

using namespace zipfmt;

constexpr size_t kMaxPasswordLength = 80;
constexpr size_t kMaxNameAnswer = 512;

bool Flag(int32_t v) { return v != 0; }

// Whether the engine can decode the entry's data: a method it has, without the features it
// lacks (patched data, strong encryption, masked headers, an AES entry without its extra).
bool MethodKnown(const Entry &e) {
  return (e.flags & (kFlagPatched | kFlagStrongCrypt | kFlagMaskedHeader)) == 0 && MethodSupported(e.method) &&
         e.method != kMethodAes;
}

#ifndef _WIN32
// Whether the file system of dir has room for a file of size bytes and then some (true when it
// does not tell).
bool RoomFor(int dir, uint64_t size) {
  constexpr uint64_t kSpare = 1u << 20;
  constexpr uint64_t kSpareInodes = 64;
  struct statvfs v {};
  if (fstatvfs(dir, &v) != 0) return true;
  const bool space = static_cast<uint64_t>(v.f_bavail) * v.f_frsize >= size + kSpare;
  const bool inodes = v.f_files == 0 || static_cast<uint64_t>(v.f_favail) >= kSpareInodes;
  return space && inodes;
}
#endif

struct SkipInfo {
  int type;
  int32_t code;
};

SkipInfo SkipFor(ErrorKind k) {
  switch (k) {
    case ErrorKind::kUnsupported: return {UNZENG_SKIP_UNKNOWN_METHOD, UNZENG_ERR_METHOD};
    case ErrorKind::kWrite: return {UNZENG_SKIP_WRITE_ERROR, UNZENG_ERR_WRITE};
    case ErrorKind::kDiskFull: return {UNZENG_SKIP_WRITE_ERROR, UNZENG_ERR_DISK_FULL};
    default: return {UNZENG_SKIP_DATA_ERROR, UNZENG_ERR_DATA};
  }
}

// Decodes the entry into sink, bounded by its declared size; chunk(arg, n) follows each chunk
// of n bytes. Returns the CRC-32 of the output. Throws EngineError.
uint32_t DecodeLoop(const Entry &e, Source &src, Sink &sink, void (*chunk)(void *, size_t), void *arg) {
  uint32_t crc = 0;
  const bool lent_buffers = sink.LendsBuffers();
  auto dec = MakeDecoder(e.method, src, e.size, e.flags);
  uint64_t done = 0;
  for (;;) {
    uint64_t room = e.size - done;
    size_t cap = room >= kChunkSize ? kChunkSize : static_cast<size_t>(room) + 1;
    // A sink with buffers of its own gets the chunk decoded into one, and takes its crc.
    uint8_t *lent = lent_buffers ? sink.Room() : nullptr;
    ByteSpan out = lent ? ByteSpan{lent, dec->NextInto(lent, cap)} : dec->Next(cap);
    if (out.size == 0) break;
    if (out.size > room) throw EngineError(ErrorKind::kSizeMismatch, "Output runs past the declared size");
    if (lent) {
      sink.Filled(out.size);
    } else {
      crc = Crc32(crc, out.data, out.size);
      sink.Write(out.data, out.size);
    }
    done += out.size;
    chunk(arg, out.size);
  }
  if (done != e.size) throw EngineError(ErrorKind::kSizeMismatch, "Output shorter than the declared size");
  if (lent_buffers) crc = sink.Finish();
  return crc;
}

class Run {
 public:
  explicit Run(const UnzEngCommandRecord &cmd) : cmd_(cmd), host_(cmd) {
    test_ = Flag(cmd.TestFlag);
    to_memory_ = Flag(cmd.OutputToMemory);
    dir_names_ = Flag(cmd.DirNamesFlag);
    overwrite_ = cmd.OverwriteFlag == -1;
    update_ = Flag(cmd.UpdateFlag);
    freshen_ = Flag(cmd.FreshenFlag) && !update_;
    verbose_ = Flag(cmd.VerboseFlag) || Flag(cmd.TraceFlag);
    if (cmd.PasswordPtr && *cmd.PasswordPtr) {
      known_password_ = cmd.PasswordPtr;
      password_number_ = 1;
    }
    // The host's specs are in its code page, the names they are matched with in UTF-8.
    for (int32_t i = 0; i < cmd.SpecCount && cmd.SpecArrayPtr; ++i) {
      if (!cmd.SpecArrayPtr[i].Spec) continue;
      std::string spec = HostToUtf8(cmd.SpecArrayPtr[i].Spec);
      // A spec without wildcards matches one name (folded): a host naming thousands of
      // entries one by one is looked up, not matched against each in turn.
      if (spec.find_first_of("*?") == std::string::npos) {
        if (!spec.empty()) literal_specs_.insert(FoldedName(spec));
      } else {
        specs_.push_back(std::move(spec));
      }
    }
  }

  int32_t Go();

 private:
  bool Selected(const Entry &e) const;
  void MarkOverlaps(std::vector<const Entry *> &sel);
  bool ProcessEntry(const Entry &e);
  bool Extract(const Entry &e, const std::vector<std::string_view> &parts);
  bool TargetAllowed(const Entry &e, const std::vector<std::string_view> &parts,
                     const std::optional<FileTimes> &times, int &dir_fd);
  uint8_t *MemoryBlock(const Entry &e);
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

bool Run::Selected(const Entry &e) const {
  if (cmd_.SpecCount <= 0) return true;
  if (!literal_specs_.empty() && literal_specs_.count(FoldedName(e.name)) != 0) return true;
  for (const std::string &spec : specs_) {
    if (MatchSpec(spec, e.name)) return true;
  }
  return false;
}

// Entries whose bytes (local header and data) overlap an earlier entry's are refused: several
// entries sharing one deflate stream multiply a small archive into a huge output. The scan
// reads every local header once; where each entry's data lies is kept for its extraction.
void Run::MarkOverlaps(std::vector<const Entry *> &sel) {
  const std::vector<Entry> &entries = archive_->entries();
  overlapping_.assign(entries.size(), false);
  located_.assign(entries.size(), std::nullopt);
  struct Range {
    uint64_t lo, hi;
    uint32_t index;
  };
  // Entries from..to located, each with a buffer of its own; false when something other than
  // a bad local header (reported when the entry is processed) went wrong.
  auto locate = [&](size_t from, size_t to) {
    std::vector<uint8_t> buf;
    try {
      for (size_t i = from; i < to; ++i) {
        const Entry &e = entries[i];
        if (e.defect) continue;  // its place is unknown; reported when the entry is processed
        try {
          located_[e.index] = archive_->Locate(e, buf);
        } catch (const EngineError &) {
        }
      }
    } catch (...) {
      return false;
    }
    return true;
  };
  bool located = false;
#ifndef _WIN32
  // Many entries: their local headers are read on several threads at once.
  constexpr size_t kEntriesPerThread = 2048;
  const size_t threads = std::min<size_t>(DecodingThreads(cmd_.ThreadCount), entries.size() / kEntriesPerThread);
  if (threads >= 2 && !Flag(cmd_.InputFromMemory)) {
    std::vector<std::thread> helpers;
    std::vector<char> ok(threads, 0);
    const size_t slice = (entries.size() + threads - 1) / threads;
    try {
      for (size_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] {
          ok[t] = locate(std::min(entries.size(), t * slice), std::min(entries.size(), (t + 1) * slice));
        });
      }
    } catch (...) {
      // No more threads: the slices without one are located below.
    }
    ok[0] = locate(0, slice);
    for (std::thread &h : helpers) h.join();
    located = helpers.size() == threads - 1 && std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
#endif
  if (!located && !locate(0, entries.size())) throw std::bad_alloc();
  std::vector<Range> ranges;
  ranges.reserve(entries.size());
  for (const Entry &e : entries) {
    if (located_[e.index]) ranges.push_back({e.local_offset, located_[e.index]->data + located_[e.index]->size, e.index});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range &a, const Range &b) { return a.lo != b.lo ? a.lo < b.lo : a.index < b.index; });
  uint64_t reach = 0;
  for (const Range &r : ranges) {
    if (r.lo < reach) overlapping_[r.index] = true;
    reach = std::max(reach, r.hi);
  }
  (void)sel;
}

void Run::Skip(const Entry &e, int type, int32_t code, const std::string &why) {
  if (!why.empty()) host_.Message(code, why + ": " + e.name);
  host_.Post(UNZENG_ACT_SKIPPED, code, static_cast<uintptr_t>(type), e.name);
}

int32_t Run::Go() {
  try {
    archive_.emplace(Flag(cmd_.InputFromMemory)
                         ? Archive::FromMemory(cmd_.InputBuffer, cmd_.InputSize)
                         : Archive::FromFile(cmd_.ArchiveNamePtr));
    archive_->ReadDirectory();
  } catch (const EngineError &err) {
    host_.Message(UNZENG_ERR_ARCHIVE, std::string("Cannot read the archive: ") + err.what());
    return UNZENG_BAD_ARCHIVE;
  }
  std::vector<const Entry *> sel;
  for (const Entry &e : archive_->entries()) {
    if (Selected(e)) {
      sel.push_back(&e);
      if (to_memory_) break;  // memory output takes the first selected entry only
    }
  }
  MarkOverlaps(sel);
  if (!test_ && !to_memory_) {
    try {
      dest_ = std::make_unique<Destination>(cmd_.ExtractDirPtr);
    } catch (const EngineError &err) {
      host_.Message(UNZENG_ERR_WRITE, err.what());
      return UNZENG_BAD_RECORD;
    }
  }
#ifndef _WIN32
  StartAhead(sel);
#endif
  uint64_t total = 0;
  for (const Entry *e : sel) total += e->size;
  host_.Post(UNZENG_ACT_BATCH_COUNT, 0, static_cast<uintptr_t>(sel.size()), "");
  host_.Post(UNZENG_ACT_BATCH_SIZE, static_cast<int32_t>(total >> 32),
             static_cast<uintptr_t>(total & 0xFFFFFFFFu), "");
  int32_t count = 0;
  try {
    for (const Entry *e : sel) {
      if (ProcessEntry(*e)) ++count;
    }
  } catch (const StopRequest &stop) {
    // A full disk ends the run, but the entries written before it stay in place: the host
    // learns how many before the result tells why the run ended.
    if (stop.result == UNZENG_DISK_FULL) host_.Post(UNZENG_ACT_BATCH_END, count, 0, "");
    throw;
  }
  FinishDirectories();
  host_.Post(UNZENG_ACT_BATCH_END, count, 0, "");
  return count;
}

bool Run::ProcessEntry(const Entry &e) {
  progress_told_ = 0;
  host_.Post(UNZENG_ACT_ITEM_START, 0, static_cast<uintptr_t>(e.size & 0xFFFFFFFFu), e.name);
  // A directory entry for the destination itself ("./") has nothing to make.
  if (e.IsDirectory() && NamesTheTop(e.name)) return false;
  std::vector<std::string_view> parts;
  if (!SplitSafePath(e.name, parts)) {
    Skip(e, UNZENG_SKIP_UNSAFE_PATH, UNZENG_ERR_PATH, "Unsafe path refused");
    return false;
  }
  std::string answer;
  if (!test_ && !to_memory_) {
    if (e.IsDirectory() && !dir_names_) return false;  // flat extraction keeps no directories
    std::string name;
    if (dir_names_) {
      name = e.name;
    } else {
      name = std::string(parts.back());
    }
    UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_EXTRACT_NAME, 0, 0, name);
    if (r.Arg1 == UNZENG_ANS_NAME_CHANGED) {
      answer = HostToUtf8(host_.AnswerText(kMaxNameAnswer));
      if (!SplitSafePath(answer, parts)) {
        Skip(e, UNZENG_SKIP_UNSAFE_PATH, UNZENG_ERR_PATH, "Unsafe extraction name refused");
        return false;
      }
    } else if (!dir_names_) {
      answer = std::move(name);
      parts.assign(1, std::string_view(answer));
    }
  }
  if (e.defect) {
    Skip(e, UNZENG_SKIP_DATA_ERROR, UNZENG_ERR_DATA, e.defect);
    return false;
  }
  if (overlapping_[e.index]) {
    Skip(e, UNZENG_SKIP_DATA_ERROR, UNZENG_ERR_DATA, "Entry overlaps another entry");
    return false;
  }
  if (!MethodKnown(e)) {
    Skip(e, UNZENG_SKIP_UNKNOWN_METHOD, UNZENG_ERR_METHOD, "Method not supported");
    return false;
  }
  try {
    bool ok = Extract(e, parts);
    if (ok && verbose_) host_.Message(0, (test_ ? "Tested " : "Extracted ") + e.name);
    return ok;
  } catch (const EngineError &err) {
    SkipInfo s = SkipFor(err.kind());
    Skip(e, s.type, s.code, err.what());
    if (err.kind() == ErrorKind::kDiskFull) throw StopRequest{UNZENG_DISK_FULL};
    return false;
  }
}

std::unique_ptr<CipherSource> Run::Unlock(const Entry &e, const EntryLocation &where, bool &skipped) {
  skipped = false;
  bool tried = false;
  if (!known_password_.empty()) {
    tried = true;
    if (auto c = CipherSource::Open(e, *archive_, where, known_password_)) return c;
  }
  uint32_t left = cmd_.PasswordReqCount;
  while (ask_passwords_ && left > 0 && host_.HasCallback()) {
    --left;
    UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_PASSWORD, 0, left, e.name);
    if (r.ActionCode == UNZENG_ANS_PASSWORD_NO_MORE) ask_passwords_ = false;
    if (r.Arg1 != UNZENG_ANS_PASSWORD_GIVEN) break;
    std::string pw = host_.AnswerText(kMaxPasswordLength);
    if (pw.empty()) break;
    tried = true;
    if (auto c = CipherSource::Open(e, *archive_, where, pw)) {
      known_password_ = std::move(pw);  // later entries try it first
      ++password_number_;
#ifndef _WIN32
      if (ahead_) ahead_->SetPassword(known_password_, password_number_);
#endif
      return c;
    }
  }
  skipped = true;
  if (tried) Skip(e, UNZENG_SKIP_BAD_PASSWORD, UNZENG_ERR_PASSWORD, "Wrong password");
  else Skip(e, UNZENG_SKIP_NO_PASSWORD, UNZENG_ERR_PASSWORD, "No password");
  return nullptr;
}

// Whether the entry may go to its place: creates the directories on the way, and applies
// freshen, update and the overwrite question. Sets dir_fd to the entry's directory.
bool Run::TargetAllowed(const Entry &e, const std::vector<std::string_view> &parts,
                        const std::optional<FileTimes> &times, int &dir_fd) {
  dir_fd = OpenDir(parts, parts.size() - 1);
  if (dir_fd < 0) ThrowWriteError(errno, "cannot create the directory");
  // Overwriting without condition, what is there does not matter.
  if (overwrite_ && !freshen_ && !update_) return true;
  auto existing = Destination::Stat(dir_fd, parts.back());
  if (freshen_ && !existing) {
    Skip(e, UNZENG_SKIP_NOT_ON_DISK, 0, "");
    return false;
  }
  if (!existing) return true;
  bool older = times && existing->st_mtime < times->sec;
  if ((freshen_ || update_) && !older) {
    Skip(e, UNZENG_SKIP_NOT_NEWER, 0, "");
    return false;
  }
  if (overwrite_) return true;
  uintptr_t idx = (e.index & 0xFFFFu) | (older ? 0x10000u : 0u);
  UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_OVERWRITE, static_cast<int32_t>(idx), 0, e.name);
  if ((r.Arg2 & 0xFF) == UNZENG_ANS_OVERWRITE_REPLACE) return true;
  Skip(e, UNZENG_SKIP_NO_OVERWRITE, 0, "");
  return false;
}

// The memory block for memory output: the record's own when it is large enough, else one the
// host hands out (action 13). Null (after a skip report) when there is none.
uint8_t *Run::MemoryBlock(const Entry &e) {
  if (memory_used_ || e.size > UINT32_MAX) {
    Skip(e, UNZENG_SKIP_NO_MEMORY_BLOCK, UNZENG_ERR_MEMORY, "Entry does not fit in memory output");
    return nullptr;
  }
  uint8_t *block = static_cast<uint8_t *>(cmd_.OutputBuffer);
  if (!block || cmd_.OutputSize < e.size) {
    UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_MEMORY_BLOCK, 0, static_cast<uintptr_t>(e.size), e.name);
    block = r.Arg1 == UNZENG_ANS_MEMORY_FAILED ? nullptr : reinterpret_cast<uint8_t *>(r.Arg2);
    // A zero-length entry needs no block; any non-null pointer serves.
    if (!block && e.size == 0) block = reinterpret_cast<uint8_t *>(&memory_used_);
    if (!block) {
      Skip(e, UNZENG_SKIP_NO_MEMORY_BLOCK, UNZENG_ERR_MEMORY, "No memory block for the output");
      return nullptr;
    }
  }
  memory_used_ = true;
  return block;
}

// Decodes the entry into sink, bounded by its declared size, and checks its authentication
// code and CRC. False (after the report) when the entry is to be dropped. Output that fails its
// CRC is kept only when the host asks for it: by default it never takes a file's place.
bool Run::DecodeChecked(const Entry &e, Source &src, CipherSource *cipher, Sink &sink) {
  // A wrong password passes the traditional header check 1 time in 256 and then decodes to
  // garbage: for an encrypted entry the report names the likely cause.
  const std::string hint = cipher ? " (the password was probably wrong)" : "";
  uint32_t crc = 0;
  try {
    auto posted = [](void *arg, size_t n) {
      Run *run = static_cast<Run *>(arg);
      // Told already, while the entry was decoded ahead before its decoding here.
      if (run->progress_told_ > 0) {
        --run->progress_told_;
        return;
      }
      run->host_.Post(UNZENG_ACT_ITEM_BYTES, 0, static_cast<uintptr_t>(n), "");
    };
    crc = DecodeLoop(e, src, sink, posted, this);
  } catch (const EngineError &err) {
    const ErrorKind k = err.kind();
    if (hint.empty() || k == ErrorKind::kWrite || k == ErrorKind::kDiskFull || k == ErrorKind::kStop) throw;
    throw EngineError(k, err.what() + hint);
  }
  return CheckDecoded(e, cipher != nullptr, cipher == nullptr || cipher->Authentic(), crc);
}

// The checks after decoding: the authentication code, then the CRC (with the host's say on
// damaged output). False (after the report) when the entry is to be dropped.
bool Run::CheckDecoded(const Entry &e, bool encrypted, bool authentic, uint32_t crc) {
  const std::string hint = encrypted ? " (the password was probably wrong)" : "";
  if (!authentic) {
    throw EngineError(ErrorKind::kBadData, "Authentication code mismatch (damaged data or wrong password)");
  }
  // AE-2 stores no CRC: its authentication code is the check.
  bool crc_checked = !(e.aes_strength != 0 && e.aes_vendor == kAesVendorAe2);
  if (!crc_checked || crc == e.crc) return true;
  const std::string why = "CRC error" + hint;
  if (test_) {
    Skip(e, UNZENG_SKIP_CRC_DISCARDED, UNZENG_ERR_CRC, why);
    return false;
  }
  // Only an explicit keep counts: without one the output goes, so a file already at the
  // entry's place stays as it was.
  UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_CRC_ERROR, static_cast<int32_t>(crc), e.crc, e.name);
  if (host_.HasCallback() && r.Arg1 == UNZENG_ANS_CRC_KEEP) return true;
  Skip(e, UNZENG_SKIP_CRC_DISCARDED, UNZENG_ERR_CRC, why + ", file discarded");
  return false;
}

bool Run::Extract(const Entry &e, const std::vector<std::string_view> &parts) {
  const bool is_dir = e.IsDirectory();
  const bool is_link = e.IsSymlink();
  const bool to_disk = !test_ && !to_memory_;
  std::optional<FileTimes> times = EntryTime(e);
  // Phase 1: the target.
  if (is_dir) {
    if (!to_disk) return true;  // nothing to test or to put in memory
    if (OpenDir(parts, parts.size()) < 0) ThrowWriteError(errno, "cannot create the directory");
    std::string path;
    for (auto p : parts) (path += p) += '/';
    dirs_.push_back({path, e.UnixPermissions(), times});
    return true;
  }
  // The entry's data, located before anything is done for its file: a local header that
  // disagrees with the central one leaves no telling which of the two the data belongs to.
  const EntryLocation where = located_[e.index] ? *located_[e.index] : archive_->Locate(e);
  if (where.disagreement) {
    Skip(e, UNZENG_SKIP_DATA_ERROR, UNZENG_ERR_DATA,
         std::string("Local header disagrees with the central directory (") + where.disagreement + ")");
    return false;
  }
  int dir_fd = -1;
  if (to_disk && !TargetAllowed(e, parts, times, dir_fd)) return false;
#ifndef _WIN32
  // Decoded ahead, with the password this thread would try first when it is encrypted: the
  // serial run would have made no callback before its decoding either.
  if (!is_link && !to_memory_ && (!e.Encrypted() || password_number_ != 0)) {
    bool done = false;
    if (Replayed(e, parts, dir_fd, times, done)) return done;
  }
  // This thread decodes the entry: the workers need not.
  if (ahead_) ahead_->Pass(e.index);
#endif
  // Phase 2: the source, decrypted when it must be.
  RangeSource plain(*archive_, where.data, where.size);
  std::unique_ptr<CipherSource> cipher;
  if (e.Encrypted()) {
    bool skipped = false;
    cipher = Unlock(e, where, skipped);
    if (!cipher) return false;
  }
  Source &src = cipher ? static_cast<Source &>(*cipher) : plain;
  // Phase 3: the sink, then decoding with every check.
  NullSink null_sink;
  LinkSink link_sink;
  std::unique_ptr<PendingFile> file;
  std::unique_ptr<Sink> owned;
  Sink *sink = &null_sink;
  if (to_memory_) {
    uint8_t *block = MemoryBlock(e);
    if (!block) return false;
    owned = std::make_unique<MemorySink>(block, static_cast<size_t>(e.size));
    sink = owned.get();
  } else if (is_link) {
    sink = &link_sink;
  } else if (!test_) {
#ifndef _WIN32
    // Decoded here while files are staged ahead: where the room left would not hold it, they
    // go first, as they would not be there on one thread, and the rest of the run is serial.
    if (ahead_ && !RoomFor(dir_fd, e.size)) ahead_.reset();
    try {
      file = std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
    } catch (const EngineError &) {
      // The staged files hold descriptors and space the serial run would have: without them,
      // once more.
      if (!ahead_) throw;
      ahead_.reset();
      file = std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
    }
#else
    file = std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
#endif
    // Declared as large, the file is written behind the decoding; a size that lies costs no
    // more than the ring's fixed buffers.
    if (e.size >= kWriteBehindSize) owned = std::make_unique<WriteBehindSink>(*file);
    else owned = std::make_unique<FileSink>(*file);
    sink = owned.get();
  }
  if (!DecodeChecked(e, src, cipher.get(), *sink)) return false;
  if (!to_disk) return true;
  // Phase 4: into place.
  if (is_link) {
    if (!LinkTargetInside(link_sink.target, parts.size() - 1)) {
      Skip(e, UNZENG_SKIP_UNSAFE_LINK, UNZENG_ERR_PATH, "Link leading out of the destination refused");
      return false;
    }
#ifndef _WIN32
    try {
      CreateLink(dir_fd, parts.back(), link_sink.target, times);
    } catch (const EngineError &err) {
      // No inode left, maybe for the staged files: without them, once more.
      if (!ahead_ || err.kind() != ErrorKind::kDiskFull) throw;
      ahead_.reset();
      CreateLink(dir_fd, parts.back(), link_sink.target, times);
    }
#else
    CreateLink(dir_fd, parts.back(), link_sink.target, times);
#endif
    return true;
  }
  file->Commit(parts.back(), times, e.host != kHostUnix && (e.external_attrs & kDosReadOnly));
  return true;
}

int Run::OpenDir(const std::vector<std::string_view> &parts, size_t count) {
  int fd = dest_->OpenDir(parts, count, true);
#ifndef _WIN32
  // Out of descriptors, space or inodes, which the staged files may hold: without them, once
  // more, as the serial run would have found it.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOSPC || errno == EDQUOT) && ahead_) {
    ahead_.reset();
    fd = dest_->OpenDir(parts, count, true);
  }
#endif
  return fd;
}

#ifndef _WIN32
// The entries worth decoding ahead: files the serial run will decode unless a callback says
// otherwise (an entry it then skips costs a dropped temporary). Encrypted ones wait for a
// password (asked in order, by this thread). Directories, links and memory output stay on
// this thread.
void Run::StartAhead(const std::vector<const Entry *> &sel) {
  if (to_memory_ || sel.size() < 2) return;
  const unsigned threads = DecodingThreads(cmd_.ThreadCount);
  if (threads < 2) return;
  // Each file being decoded ahead holds a descriptor until it is done: under a tight limit the
  // run stays serial.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 256) return;
  std::vector<AheadJob> jobs;
  for (const Entry *e : sel) {
    if (e->IsDirectory() || e->IsSymlink() || e->defect || overlapping_[e->index]) continue;
    if (!MethodKnown(*e)) continue;
    if (!located_[e->index] || located_[e->index]->disagreement) continue;
    jobs.push_back({e, *located_[e->index]});
  }
  if (jobs.size() < 2) return;
  ahead_ = std::make_unique<DecodeAhead>(*archive_, std::move(jobs), test_ ? -1 : dest_->Top(), threads,
                                         &DecodeLoop);
  if (password_number_ != 0) ahead_->SetPassword(known_password_, password_number_);
}

bool Run::Replayed(const Entry &e, const std::vector<std::string_view> &parts, int dir_fd,
                   const std::optional<FileTimes> &times, bool &done) {
  if (!ahead_) return false;
  // Sure to stand for the serial decoding unless a write fails ahead, the result's progress is
  // told as the entry is decoded (a large one otherwise shows none until it is done).
  const uint32_t password = e.Encrypted() ? password_number_ : 0;
  auto tell = [](void *host, uint32_t n) { static_cast<Host *>(host)->Post(UNZENG_ACT_ITEM_BYTES, 0, n, ""); };
  const ProgressTeller teller{password, tell, &host_};
  const bool sure = test_ || dest_->TakesStagedFiles(dir_fd);
  std::unique_ptr<AheadResult> r = ahead_->Take(e.index, sure ? &teller : nullptr);
  if (!r) return false;
  progress_told_ = r->told;
  // Not opened, or with a password other than the one this thread would try first: the
  // serial way, with its password questions.
  if (r->locked || r->password != password) return false;
  if (r->redo) {
    // A write failed ahead (a full disk, no descriptors left, which the other staged files may
    // have caused): they all go before this entry is decoded again, and the rest of the run is
    // serial, as it would have been.
    ahead_.reset();
    return false;
  }
  std::unique_ptr<PendingFile> file;
  // A staged file that is ready goes straight from where it was staged over the entry's name,
  // where that fails only as the serial run's file would.
  const bool direct = !test_ && r->file && !r->failed && dest_->TakesStagedFiles(dir_fd);
  if (!test_ && r->file && !direct) {
    // A ready file has its final permissions, which only its staging directory keeps from
    // others: into another mount or a directory that may refuse it, the entry is decoded
    // again in its place.
    if (!r->failed) {
      // Decoded here, the entry needs room on its file system; where that is the staging one
      // (another mount of it), the files staged ahead hold room the serial run would have had:
      // they go, and the rest of the run is serial.
      struct stat at {}, top {};
      if (fstat(dir_fd, &at) != 0 || fstat(dest_->Top(), &top) != 0 || at.st_dev == top.st_dev) {
        r.reset();  // its file first, while its staging directory is there
        ahead_.reset();
      }
      return false;
    }
    // A failed decoding's file goes into the entry's directory first, where the serial run
    // makes its temporary, and fails there as that would (before any progress).
    if (r->file->dir() != dir_fd) {
      const int err = r->file->MoveInto(dir_fd);
      if (err == EXDEV) return false;
      if (err != 0) ThrowWriteError(err, "cannot create the file");
    }
  }
  if (!test_ && r->file) {
    file = std::move(r->file);
  } else if (!test_) {
    // A failed decoding in memory: written here chunk by chunk, as the serial run wrote it.
    try {
      file = std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
    } catch (const EngineError &) {
      // Without the other staged files' descriptors and inodes, once more.
      ahead_.reset();
      file = std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
    }
  }
  size_t at = 0;
  for (size_t i = 0; i < r->chunks.size(); ++i) {
    const uint32_t n = r->chunks[i];
    if (!test_ && !r->data.empty()) {
      // A failed decoding's chunks are written as the serial run wrote them before failing.
      file->Write(r->data.data() + at, n);
      at += n;
    }
    if (i >= r->told) host_.Post(UNZENG_ACT_ITEM_BYTES, 0, n, "");
  }
  progress_told_ = 0;
  if (r->failed) {
    throw EngineError(r->kind, r->what + (e.Encrypted() ? " (the password was probably wrong)" : ""));
  }
  done = CheckDecoded(e, e.Encrypted(), r->authentic, r->crc);
  if (done && !test_) {
    const bool read_only = e.host != kHostUnix && (e.external_attrs & kDosReadOnly);
    if (direct) {
      file->CommitInto(dir_fd, parts.back(), times, read_only);
      std::string staged = file->TakeStagedName();
      const int staged_in = file->dir();
      ahead_->Discard(std::move(r), std::move(file), staged_in, std::move(staged));
    } else {
      file->Commit(parts.back(), times, read_only);
    }
  }
  return true;
}
#endif

void Run::FinishDirectories() {
  if (!dest_) return;
  // Deepest first, so that a read-only parent does not block its children's times.
  std::sort(dirs_.begin(), dirs_.end(), [](const DirFix &a, const DirFix &b) { return a.path > b.path; });
  std::vector<std::string_view> parts;
  for (const DirFix &d : dirs_) {
    if (!SplitSafePath(d.path, parts)) continue;
    int fd = dest_->OpenDir(parts, parts.size(), false);
    if (fd >= 0) FinishDirectory(fd, d.mode, d.times);
  }
}

}  // namespace

int32_t RunExtraction(const UnzEngCommandRecord &cmd) {
  Run run(cmd);
  return run.Go();
}

}  // namespace unzeng
