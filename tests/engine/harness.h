// Test harness for the unzip engine: a scratch directory, a scripted callback that records
// every action, a command-record builder, and crafted archives (tests/support/zip_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "unzeng.h"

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

// A crafted archive: entries written as given, directory pointing at them.
struct RawEntry {
  std::string name;
  std::string data;            // stored bytes as they go into the archive
  uint16_t method = 0;
  uint32_t crc = 0;            // 0: computed from plain
  std::string plain;           // the uncompressed content (for crc and size); empty: = data
  uint64_t size = UINT64_MAX;  // declared size; UINT64_MAX: plain's size
  uint16_t flags = 0;
  uint8_t host = 3;
  uint8_t version = 20;  // the format version of "version made by"
  uint32_t external = 0100644u << 16;
  std::string extra;
  bool auto_crc = true;
  int64_t offset_override = -1;  // local header offset written in the directory
  // The local header where it is to say otherwise than the central one.
  std::optional<std::string> local_name;
  int32_t local_method = -1;        // -1: method
  int64_t local_comp = -1;          // -1: data's size
  int64_t local_size = -1;          // -1: the declared size
  int64_t local_crc = -1;           // -1: the CRC
  std::string local_extra;
};
// A stored file entry of a Unix host with mode 644.
inline RawEntry File(const std::string &name, const std::string &content) {
  RawEntry e;
  e.name = name;
  e.data = content;
  return e;
}
std::string BuildZip(const std::vector<RawEntry> &entries, const std::string &prefix = "",
                     bool fix_offsets = true);
std::string Deflate(const std::string &plain);
uint32_t Crc(const std::string &s);
// data encrypted with the traditional cipher under password: the 12-byte header (11 bytes of
// filler from seed, then check) and the data.
std::string ZipCryptoEncrypt(const std::string &data, const std::string &password, uint8_t check,
                             uint32_t seed = 1);

}  // namespace enginetest
