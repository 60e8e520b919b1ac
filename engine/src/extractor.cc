// The extraction loop: select entries, check each one, extract it (entry_extraction.cc), and
// tell the host at every step.
#include "extractor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoder.h"
#include "engine_error.h"
#include "extraction_run.h"
#include "host_text.h"
#include "name_pattern.h"
#include "names.h"
#include "zip_format.h"

namespace unzeng {
namespace {

using namespace zipfmt;

constexpr size_t kMaxNameAnswer = 512;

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

}  // namespace

bool MethodKnown(const Entry &e) {
  return (e.flags & (kFlagPatched | kFlagStrongCrypt | kFlagMaskedHeader)) == 0 && MethodSupported(e.method) &&
         e.method != kMethodAes;
}

ExtractionRun::ExtractionRun(const UnzEngCommandRecord &cmd) : cmd_(cmd), host_(cmd) {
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
    if (IsLiteralSpec(spec)) {
      if (!spec.empty()) literal_specs_.insert(FoldedName(spec));
    } else {
      specs_.push_back(std::move(spec));
    }
  }
}

bool ExtractionRun::Selected(const Entry &e) const {
  if (cmd_.SpecCount <= 0) return true;
  if (!literal_specs_.empty() && literal_specs_.count(FoldedName(e.name)) != 0) return true;
  for (const std::string &spec : specs_) {
    if (MatchSpec(spec, e.name)) return true;
  }
  return false;
}

void ExtractionRun::Skip(const Entry &e, int type, int32_t code, const std::string &why) {
  if (!why.empty()) host_.Message(code, why + ": " + e.name);
  host_.Post(UNZENG_ACT_SKIPPED, code, static_cast<uintptr_t>(type), e.name);
}

int32_t ExtractionRun::Go() {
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
  MarkOverlaps();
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

bool ExtractionRun::ProcessEntry(const Entry &e) {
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

void ExtractionRun::FinishDirectories() {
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

int32_t RunExtraction(const UnzEngCommandRecord &cmd) {
  ExtractionRun run(cmd);
  return run.Go();
}

}  // namespace unzeng
