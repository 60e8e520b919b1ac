// Drives the unzip engine through a command record, as the zip component does.
// Usage: bench_engine LIBUNZENG ARCHIVE DEST  load the built library and extract everything
//                                             into DEST (directories kept, overwrite)
//        bench_engine --time LIBUNZENG ARCHIVE [DEST]
//                                             the same (test mode without DEST), and print
//                                             the seconds the engine took, timed in the
//                                             process (a Windows build's under Wine without
//                                             Wine's start-up)
//        bench_engine --time --memory LIBUNZENG ARCHIVE
//                                             test mode on the archive read into memory first
//                                             (the engine's decoding alone, no file reads)
//        bench_engine --inflate ARCHIVE       the engine's sources, linked in: test mode once
//                                             per inflate library, timed (POSIX only)
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "unzeng.h"
#ifndef _WIN32
#include "decoder.h"
#endif

namespace {

int32_t UNZENG_CALL Quiet(UnzEngCallbackRecord *r) {
  if ((r->ActionCode & 0x3F) == UNZENG_ACT_MESSAGE && r->Arg1 != 0) {
    std::fprintf(stderr, "engine: %s\n", r->Text.TextArea);
  }
  return 0;
}

using ExecFn = int32_t(UNZENG_CALL *)(UnzEngCommandRecord *);

int32_t Run(ExecFn exec, const char *archive, const char *dest, bool test,
            const std::string *memory = nullptr) {
  UnzEngCommandRecord r{};
  if (memory) {
    r.InputFromMemory = -1;
    r.InputBuffer = memory->data();
    r.InputSize = static_cast<uint32_t>(memory->size());
  }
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

ExecFn Load(const char *path) {
#ifdef _WIN32
  HMODULE lib = LoadLibraryA(path);
  return lib ? reinterpret_cast<ExecFn>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "UnzEngExec"))) : nullptr;
#else
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<ExecFn>(dlsym(lib, "UnzEngExec")) : nullptr;
#endif
}

}  // namespace

int main(int argc, char **argv) {
  bool timed = argc >= 2 && std::strcmp(argv[1], "--time") == 0;
#ifndef _WIN32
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
#endif
  if (timed) {
    --argc;
    ++argv;
  }
  bool in_memory = timed && argc >= 2 && std::strcmp(argv[1], "--memory") == 0;
  if (in_memory) {
    --argc;
    ++argv;
  }
  if (argc != 4 && !(timed && argc == 3)) {
    std::fprintf(stderr, "usage: bench_engine LIBUNZENG ARCHIVE DEST | --time [--memory] LIBUNZENG ARCHIVE [DEST]"
#ifndef _WIN32
                         " | --inflate ARCHIVE"
#endif
                         "\n");
    return 2;
  }
  ExecFn exec = Load(argv[1]);
  if (!exec) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const char *dest = argc == 4 ? argv[3] : nullptr;
  std::string memory;
  if (in_memory) {
    // Sized first: a 32-bit process has no room for a string doubling its way to a large archive.
    FILE *f = std::fopen(argv[2], "rb");
    long long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = ftello64(f);
    if (size < 0 || static_cast<unsigned long long>(size) > UINT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
      std::fprintf(stderr, "cannot read %s into memory\n", argv[2]);
      return 1;
    }
    memory.resize(static_cast<size_t>(size));
    if (std::fread(memory.data(), 1, memory.size(), f) != memory.size()) {
      std::fprintf(stderr, "cannot read %s into memory\n", argv[2]);
      return 1;
    }
    std::fclose(f);
  }
  auto t0 = std::chrono::steady_clock::now();
  int32_t n = Run(exec, argv[2], dest, dest == nullptr, in_memory ? &memory : nullptr);
  if (timed) std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  if (n < 0) {
    std::fprintf(stderr, "engine result %d\n", n);
    return 1;
  }
  return 0;
}
