// The run's side of decoding ahead (ahead.h): which entries the workers take, and each result
// taken in the serial order, replayed as the serial run would have decoded it (its progress,
// its writes, its failure) and put in place.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ahead.h"
#include "engine_error.h"
#include "extraction_run.h"
#include "zip_format.h"

namespace unzeng {

// The entries worth decoding ahead: files the serial run will decode unless a callback says
// otherwise (an entry it then skips costs a dropped temporary). Encrypted ones wait for a
// password (asked in order, by this thread). Directories, links and memory output stay on
// this thread.
void ExtractionRun::StartAhead(const std::vector<const Entry *> &sel) {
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

bool ExtractionRun::Replayed(const Entry &e, const std::vector<std::string_view> &parts, int dir_fd,
                             const std::optional<FileTimes> &times, bool &done) {
  std::unique_ptr<AheadResult> r = TakeAhead(e, dir_fd);
  if (!r) return false;
  // A staged file that is ready goes straight from where it was staged over the entry's name,
  // where that fails only as the serial run's file would.
  const bool direct = !test_ && r->file && !r->failed && dest_->TakesStagedFiles(dir_fd);
  std::unique_ptr<PendingFile> file;
  if (!test_) {
    file = ReplayFile(e, r, dir_fd, direct);
    if (!file) return false;
  }
  ReplayChunks(*r, file.get());
  if (r->failed) {
    throw EngineError(r->kind, r->what + (e.Encrypted() ? " (the password was probably wrong)" : ""));
  }
  done = CheckDecoded(e, e.Encrypted(), r->authentic, r->crc);
  if (done && !test_) {
    const bool read_only = e.host != zipfmt::kHostUnix && (e.external_attrs & zipfmt::kDosReadOnly);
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

std::unique_ptr<AheadResult> ExtractionRun::TakeAhead(const Entry &e, int dir_fd) {
  if (!ahead_) return nullptr;
  // Sure to stand for the serial decoding unless a write fails ahead, the result's progress is
  // told as the entry is decoded (a large one otherwise shows none until it is done).
  const uint32_t password = e.Encrypted() ? password_number_ : 0;
  auto tell = [](void *host, uint32_t n) { static_cast<Host *>(host)->Post(UNZENG_ACT_ITEM_BYTES, 0, n, ""); };
  const ProgressTeller teller{password, tell, &host_};
  const bool sure = test_ || dest_->TakesStagedFiles(dir_fd);
  std::unique_ptr<AheadResult> r = ahead_->Take(e.index, sure ? &teller : nullptr);
  if (!r) return nullptr;
  progress_told_ = r->told;
  // Not opened, or with a password other than the one this thread would try first: the
  // serial way, with its password questions.
  if (r->locked || r->password != password) return nullptr;
  if (r->redo) {
    // A write failed ahead (a full disk, no descriptors left, which the other staged files may
    // have caused): they all go before this entry is decoded again, and the rest of the run is
    // serial, as it would have been.
    ahead_.reset();
    return nullptr;
  }
  return r;
}

std::unique_ptr<PendingFile> ExtractionRun::ReplayFile(const Entry &e, std::unique_ptr<AheadResult> &r,
                                                       int dir_fd, bool direct) {
  if (r->file && !direct) {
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
      return nullptr;
    }
    // A failed decoding's file goes into the entry's directory first, where the serial run
    // makes its temporary, and fails there as that would (before any progress).
    if (r->file->dir() != dir_fd) {
      const int err = r->file->MoveInto(dir_fd);
      if (err == EXDEV) return nullptr;
      if (err != 0) ThrowWriteError(err, "cannot create the file");
    }
  }
  if (r->file) return std::move(r->file);
  // A failed decoding in memory: written here chunk by chunk, as the serial run wrote it.
  try {
    return std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
  } catch (const EngineError &) {
    // Without the other staged files' descriptors and inodes, once more.
    ahead_.reset();
  }
  return std::make_unique<PendingFile>(dir_fd, e.UnixPermissions());
}

// The result's chunks as the serial run met them: the progress not told yet, and, where the
// decoding failed in memory, the bytes written before the failure.
void ExtractionRun::ReplayChunks(const AheadResult &r, PendingFile *file) {
  size_t at = 0;
  for (size_t i = 0; i < r.chunks.size(); ++i) {
    const uint32_t n = r.chunks[i];
    if (!test_ && !r.data.empty()) {
      // A failed decoding's chunks are written as the serial run wrote them before failing.
      file->Write(r.data.data() + at, n);
      at += n;
    }
    if (i >= r.told) host_.Post(UNZENG_ACT_ITEM_BYTES, 0, n, "");
  }
  progress_told_ = 0;
}

}  // namespace unzeng
