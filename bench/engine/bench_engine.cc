// Drives the unzip engine through a command record, as the zip component does.
// Usage: bench_engine LIBUNZENG ARCHIVE DEST  load the built library and extract everything
//                                             into DEST (directories kept, overwrite)
//        bench_engine --inflate ARCHIVE       the engine's sources, linked in: test mode once
//                                             per inflate library, timed
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder.h"
#include "unzeng.h"

namespace {

int32_t UNZENG_CALL Quiet(UnzEngCallbackRecord *r) {
  if ((r->ActionCode & 0x3F) == UNZENG_ACT_MESSAGE && r->Arg1 != 0) {
    std::fprintf(stderr, "engine: %s\n", r->Text.TextArea);
  }
  return 0;
}

using ExecFn = int32_t(UNZENG_CALL *)(UnzEngCommandRecord *);

int32_t Run(ExecFn exec, const char *archive, const char *dest, bool test) {
  UnzEngCommandRecord r{};
  r.CallbackProc = Quiet;
  r.PasswordPtr = "";
  r.TestFlag = test ? -1 : 0;
  r.DirNamesFlag = -1;
  r.OverwriteFlag = -1;
  r.ArchiveNamePtr = archive;
  r.ExtractDirPtr = dest;
  r.TailConstant = 7;
  return exec(&r);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--inflate") == 0) {
    struct {
      const char *name;
      unzeng::InflateBackend b;
    } kinds[] = {{"zlib", unzeng::InflateBackend::kZlib},
                 {"libdeflate (whole entries up to 4 MiB, ISA-L above)", unzeng::InflateBackend::kLibdeflate},
                 {"isa-l", unzeng::InflateBackend::kIsal},
                 {"libdeflate whole, any size (memory = entry size)", unzeng::InflateBackend::kLibdeflateAnySize}};
    for (int round = 0; round < 3; ++round) {
      for (auto &k : kinds) {
        unzeng::SetInflateBackend(k.b);
        auto t0 = std::chrono::steady_clock::now();
        int32_t n = Run(UnzEngExec, argv[2], nullptr, true);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("round %d  %-52s %8.3f s  (%d entries)\n", round + 1, k.name, s, n);
      }
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_engine LIBUNZENG ARCHIVE DEST | --inflate ARCHIVE\n");
    return 2;
  }
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto exec = lib ? reinterpret_cast<ExecFn>(dlsym(lib, "UnzEngExec")) : nullptr;
  if (!exec) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  int32_t n = Run(exec, argv[2], argv[3], false);
  if (n < 0) {
    std::fprintf(stderr, "engine result %d\n", n);
    return 1;
  }
  return 0;
}
