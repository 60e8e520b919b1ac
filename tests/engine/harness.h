// Test harness for the unzip engine: a scratch directory, a scripted callback that records
// every action, a command-record builder, and crafted archives (tests/support/zip_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "unzeng.h"
#include "zip_writer.h"

namespace enginetest {

namespace fs = std::filesystem;

// A fresh directory under the build tree, removed at destruction.
struct Scratch {
  Scratch();
  ~Scratch();
  fs::path dir;
  fs::path Path(const std::string &rel) const { return dir / rel; }
};

void WriteFile(const fs::path &p, const std::string &data);
std::string ReadFile(const fs::path &p);
// Runs a shell command in dir; returns its exit status. POSIX only: a Windows run has no shell
// tools (the tools' sets of tests/tool_archives.h stand in for them).
int Shell(const fs::path &dir, const std::string &cmd);
// The files and directories under root, relative with "/", sorted ("d/" for directories).
std::vector<std::string> Tree(const fs::path &root);

struct Call {
  int action;
  int32_t arg1;
  uint64_t arg2;
  std::string text;
};

// The scripted host: answers and records.
struct Recorder {
  std::vector<Call> calls;
  int overwrite_answer = 0;        // action 10: Arg2
  int crc_answer = 2;              // action 9: Arg1
  std::vector<std::string> passwords;  // action 8 answers, in order; then none
  bool password_no_to_all = false;
  std::map<std::string, std::string> renames;  // action 17
  int stop_on_action = -1;         // return stop_value on the first such action
  int32_t stop_value = 1;
  std::function<void(UnzEngCallbackRecord &)> extra;  // runs on every callback
  std::vector<uint8_t> memory;     // action 13 block

  std::vector<Call> Of(int action) const;
  // Skip types (Arg2 of action 11) in order.
  std::vector<int> Skips() const;
};

// Builds a command record for one run.
struct Command {
  std::string archive;
  std::string dest;          // empty: null ExtractDirPtr
  std::vector<std::string> specs;
  int32_t threads = 0;       // ThreadCount: 0 the default, 1 serial
  std::string password;
  bool test = false, dir_names = true, overwrite = true, freshen = false, update = false;
  uint32_t password_requests = 1;
  bool no_callback = false;
  const std::vector<uint8_t> *input = nullptr;  // memory input
  bool to_memory = false;
  std::vector<uint8_t> *output = nullptr;       // memory output block (may be empty)
};

int32_t Exec(const Command &c, Recorder &rec);
// Extracts the archive zip of s into a new folder out-ZIP of s (returned in dest), with
// password; returns Exec's result.
int32_t ExtractInto(const Scratch &s, const std::string &zip, fs::path &dest, Recorder &rec,
                    const std::string &password = "");

// A stored file entry of a Unix host with mode 644.
inline testzip::Entry File(const std::string &name, const std::string &content) {
  return {.name = name, .data = content};
}
std::string Deflate(const std::string &plain);
uint32_t Crc(const std::string &s);
// data encrypted with the traditional cipher under password: the 12-byte header (11 bytes of
// filler from seed, then check) and the data.
std::string ZipCryptoEncrypt(const std::string &data, const std::string &password, uint8_t check,
                             uint32_t seed = 1);

}  // namespace enginetest
