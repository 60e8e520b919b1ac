// Fuzz target: the join of a multi-part set. The first byte gives the number of parts (1 to 4)
// and whether the compatible or the numbered names are used; the rest is cut into that many
// parts of equal size. Whatever the bytes, a failed join leaves no output file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zip/engine/worker.h"

namespace {

// The process's own folder for the parts, removed again when the process exits.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/qv-join-fuzz-" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

void Write(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const ScratchDir scratch;
  const std::string &dir = scratch.path;
  if (size == 0) return 0;
  int parts = 1 + data[0] % 4;
  bool compatible = (data[0] & 4) == 0;
  std::filesystem::remove_all(dir);
  ::mkdir(dir.c_str(), 0700);
  const uint8_t *rest = data + 1;
  size_t n = size - 1, chunk = n / parts;
  for (int k = 0; k < parts; ++k) {
    size_t len = k == parts - 1 ? n - chunk * k : chunk;
    char name[32];
    if (compatible)
      std::snprintf(name, sizeof name, k == parts - 1 ? "/set.zip" : "/set.z%02d", k + 1);
    else
      std::snprintf(name, sizeof name, "/set%03d.zip", k + 1);
    Write(dir + name, rest + chunk * k, len);
  }

  qv::zip::TZipWorker worker;
  worker.Unattended = true;
  worker.HowToDelete = qv::zip::htdFinal;
  if (compatible) worker.SpanOptions = 1u << qv::zip::spCompatName;
  std::string output = dir + "/joined.zip";
  int32_t result = worker.ReadSpan(dir + "/set.zip", output);
  bool exists = std::filesystem::exists(dir + "/joined.zip");
  // The output name is emptied only once the file was created; the file must be gone either way.
  if (result != 0 && exists) std::abort();
  if (result == 0 && !exists) std::abort();
  if (worker.InputHandle() != qv::platform::kInvalidFile || worker.OutputHandle() != qv::platform::kInvalidFile)
    std::abort();
  return 0;
}
