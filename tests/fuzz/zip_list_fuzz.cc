// Fuzz target: the end-record search and the directory reader, as List runs them on a file
// holding the input. The first byte picks the code page setting and whether directory-only
// entries are kept; the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zip/engine/worker.h"

namespace {

std::string ScratchFile() {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/qv-list-fuzz-" + std::to_string(::getpid()) + ".zip";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = ScratchFile();
  if (size == 0) return 0;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  qv::zip::TZipWorker worker;
  worker.Unattended = true;
  worker.CodePage = static_cast<qv::zip::CodePageOpts>(data[0] % 3);
  worker.UseDirOnlyEntries = (data[0] & 4) != 0;
  std::size_t seen = 0;
  worker.OnNewName = [&seen](qv::zip::TObject *, int32_t, qv::zip::ZipDirEntry e) {
    seen += e.EntryName.size() + e.ExtraField.size();
  };
  worker.SwitchActive(true);
  worker.AssignZipFileName(path);
  // A read that ends leaves no file open and, on failure, no archive name.
  if (worker.InputHandle() != qv::platform::kInvalidFile) std::abort();
  if (worker.EntryCount() > 65535) std::abort();
  ::unlink(path.c_str());
  return 0;
}
