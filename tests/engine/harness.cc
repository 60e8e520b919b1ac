// Test harness implementation.
#include "harness.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace enginetest {

// The directory goes under TMPDIR, or under /tmp when that is unset or empty; a failed creation
// aborts the run, so dir names a real directory in every constructed Scratch.
Scratch::Scratch() {
#ifdef _WIN32
  std::string tmpl = fs::temp_directory_path().string() + "unzeng-test-XXXXXX";
#else
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/unzeng-test-XXXXXX";
#endif
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  dir = buf.data();
}

Scratch::~Scratch() {
  std::error_code ec;
  // Make read-only directories removable first.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the increment, which has to open the directory to descend into it. Links are
    // left out because the change would reach their target, possibly outside the scratch
    // directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir, ec);
}

void WriteFile(const fs::path &p, const std::string &data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string ReadFile(const fs::path &p) {
  // A file that can't be opened reads as "", the same as an empty one.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Shell(const fs::path &dir, const std::string &cmd) {
#ifdef _WIN32
  std::fprintf(stderr, "no shell tools in a Windows run: %s (in %s)\n", cmd.c_str(), dir.string().c_str());
  return -1;
#else
  // The parentheses make the redirection cover the whole of cmd, even a pipeline or a list. The
  // directory stands in single quotes, so its path must not contain one.
  std::string full = "cd '" + dir.string() + "' && (" + cmd + ") >/dev/null 2>&1";
  return std::system(full.c_str());
#endif
}

std::vector<std::string> Tree(const fs::path &root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    // A link to a directory gets no slash and is not descended into.
    if (it->is_directory(ec) && !it->is_symlink(ec)) rel += "/";
    out.push_back(rel);
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Call> Recorder::Of(int action) const {
  std::vector<Call> out;
  for (const Call &c : calls) {
    if (c.action == action) out.push_back(c);
  }
  return out;
}

std::vector<int> Recorder::Skips() const {
  std::vector<int> out;
  for (const Call &c : Of(UNZENG_ACT_SKIPPED)) out.push_back(static_cast<int>(c.arg2));
  return out;
}

namespace {

// The recorder of the running Exec, through which Callback finds it. There is one slot, so runs
// must not nest or overlap.
Recorder *g_rec = nullptr;
// A marker that is only compared, never dereferenced: Callback aborts unless the engine hands it
// back unchanged.
void *const kCaller = reinterpret_cast<void *>(0x5a5a5a5a);

// Cuts text to leave room for the terminator; the zero fill also clears what the engine had put
// there.
void Answer(UnzEngCallbackRecord &r, const std::string &text) {
  std::memset(r.Text.TextArea, 0, sizeof r.Text.TextArea);
  std::memcpy(r.Text.TextArea, text.data(), std::min(text.size(), sizeof r.Text.TextArea - 1));
}

int32_t UNZENG_CALL Callback(UnzEngCallbackRecord *r) {
  Recorder &rec = *g_rec;
  if (r->Caller != kCaller) std::abort();
  const char *text = r->Text.TextArea;
  // The text is either in TextArea itself or behind TextPtr; four leading zero bytes select the
  // pointer. A one-letter name in place still has a nonzero first byte, so it is read from the
  // area.
  uint32_t lead;
  std::memcpy(&lead, r->Text.TextArea, 4);
  if (lead == 0) text = r->Text.Fields.TextPtr;
  int action = r->ActionCode & 0x3F;
  rec.calls.push_back({action, r->Arg1, static_cast<uint64_t>(r->Arg2), text ? text : ""});
  // Runs after the call is recorded, so a hook can read it as calls.back(), and before the
  // scripted answer is written.
  if (rec.extra) rec.extra(*r);
  // The default of -1 can't match, since the masked action lies in 0 to 63. A stop returns before
  // any answer is filled in.
  if (action == rec.stop_on_action) return rec.stop_value;
  switch (action) {
    case UNZENG_ACT_OVERWRITE:
      r->Arg2 = static_cast<uintptr_t>(rec.overwrite_answer);
      break;
    case UNZENG_ACT_CRC_ERROR:
      r->Arg1 = rec.crc_answer;
      break;
    case UNZENG_ACT_PASSWORD:
      if (rec.password_no_to_all) {
        r->ActionCode = 0;
        r->Arg1 = 0;
      } else if (!rec.passwords.empty()) {
        // Each question uses up one password, so passwords holds only the unused ones afterwards.
        Answer(*r, rec.passwords.front());
        rec.passwords.erase(rec.passwords.begin());
        r->Arg1 = 1;
      } else {
        r->Arg1 = 0;
      }
      break;
    case UNZENG_ACT_EXTRACT_NAME: {
      // The lookup has to precede Answer, which overwrites the area text may point into.
      auto it = rec.renames.find(text);
      if (it != rec.renames.end()) {
        Answer(*r, it->second);
        r->Arg1 = 1;
      } else {
        r->Arg1 = 0;
      }
      break;
    }
    case UNZENG_ACT_MEMORY_BLOCK:
      // The recorder owns the block. The pointer holds until the next such action resizes the
      // vector or the recorder goes away.
      rec.memory.assign(static_cast<size_t>(r->Arg2), 0);
      r->Arg1 = 0;
      r->Arg2 = reinterpret_cast<uintptr_t>(rec.memory.data());
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int32_t Exec(const Command &c, Recorder &rec) {
  // Zeroed first, so fields not set below are 0 or null. The record only borrows its pointers from
  // c and specs, which both outlive the engine call.
  UnzEngCommandRecord r{};
  std::vector<UnzEngSpecEntry> specs(c.specs.size());
  for (size_t i = 0; i < c.specs.size(); ++i) specs[i].Spec = c.specs[i].c_str();
  r.Caller = kCaller;
  r.EngineVersion = 178;
  r.CallbackProc = c.no_callback ? nullptr : Callback;
  r.PasswordPtr = c.password.c_str();
  r.TestFlag = c.test ? -1 : 0;
  r.Reserved40 = -1;
  r.UpdateFlag = c.update ? -1 : 0;
  r.FreshenFlag = c.freshen ? -1 : 0;
  r.DirNamesFlag = c.dir_names ? -1 : 0;
  r.OverwriteFlag = c.overwrite ? -1 : 0;
  r.SpecCount = static_cast<int32_t>(specs.size());
  r.SpecArrayPtr = specs.empty() ? nullptr : specs.data();
  r.ArchiveNamePtr = c.input ? nullptr : c.archive.c_str();
  if (c.input) {
    r.InputFromMemory = -1;
    r.InputBuffer = c.input->data();
    r.InputSize = static_cast<uint32_t>(c.input->size());
  }
  if (c.to_memory) {
    r.OutputToMemory = -1;
    // An absent or empty output block goes in as null with size 0, while OutputToMemory stays set.
    r.OutputBuffer = c.output && !c.output->empty() ? c.output->data() : nullptr;
    r.OutputSize = c.output ? static_cast<uint32_t>(c.output->size()) : 0;
  }
  r.PasswordReqCount = c.password_requests;
  r.ThreadCount = c.threads;
  r.ExtractDirPtr = c.dest.empty() ? nullptr : c.dest.c_str();
  r.TailConstant = 7;
  g_rec = &rec;
  int32_t result = UnzEngExec(&r);
  g_rec = nullptr;
  return result;
}

int32_t ExtractInto(const Scratch &s, const std::string &zip, fs::path &dest, Recorder &rec,
                    const std::string &password) {
  // For example, "zip64.zip" extracts into "out-zip64.zip", so several archives can share one
  // Scratch without mixing their files.
  dest = s.dir / ("out-" + zip);
  fs::create_directories(dest);
  Command c;
  c.archive = (s.dir / zip).string();
  c.dest = dest.string();
  c.password = password;
  return Exec(c, rec);
}

uint32_t Crc(const std::string &s) {
  // zlib takes 32-bit lengths: longer strings go in steps.
  uLong crc = crc32(0, nullptr, 0);
  for (size_t at = 0; at < s.size();) {
    uInt step = static_cast<uInt>(std::min<size_t>(s.size() - at, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(s.data() + at), step);
    at += step;
  }
  return static_cast<uint32_t>(crc);
}

namespace {
// The traditional cipher's keys, advanced by each plain byte.
struct CryptoKeys {
  uint32_t k[3] = {305419896u, 591751049u, 878082192u};
  // zlib's crc32 inverts the value on entry and on return; the cipher wants the bare table step,
  // so both inversions are undone here.
  static uint32_t CrcByte(uint32_t c, uint8_t b) {
    return ~static_cast<uint32_t>(crc32(~c & 0xFFFFFFFFu, &b, 1));
  }
  void Update(uint8_t b) {
    // The order matters: k[1] takes the low byte of the new k[0], and k[2] the high byte of the
    // new k[1].
    k[0] = CrcByte(k[0], b);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = CrcByte(k[2], static_cast<uint8_t>(k[1] >> 24));
  }
  uint8_t Encrypt(uint8_t b) {
    // With k[2] = 0x100, t is 0x102 = 258, and 258 * 259 = 66822, shifted right by 8, is 261,
    // whose low byte 5 is XORed into b. As t stays within 16 bits, the product fits in 32.
    uint32_t t = (k[2] | 2) & 0xFFFF;
    uint8_t c = static_cast<uint8_t>(b ^ ((t * (t ^ 1)) >> 8));
    // The keys advance by the plain byte, and only after k[2] has served this one; a decoder does
    // the same with the byte it recovers.
    Update(b);
    return c;
  }
};
}  // namespace

std::string ZipCryptoEncrypt(const std::string &data, const std::string &password, uint8_t check,
                             uint32_t seed) {
  CryptoKeys keys;
  // The password only moves the keys and puts out nothing.
  for (unsigned char c : password) keys.Update(c);
  std::string plain;
  // The filler depends on seed alone, so archives are reproducible: seed 1 becomes 0x41C67EA6 and
  // gives 0x41 as its first byte.
  for (int i = 0; i < 11; ++i) plain += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // Last byte of the header, which a reader compares after decrypting: the caller passes the CRC's
  // high byte, or the time's when flag bit 3 is set.
  plain += static_cast<char>(check);
  plain += data;
  std::string out;
  for (unsigned char c : plain) out += static_cast<char>(keys.Encrypt(c));
  return out;
}

std::string Deflate(const std::string &plain) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without zlib's header and trailer, the form a
  // ZIP entry of method 8 holds.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound, which needs the initialized stream, so that the single Z_FINISH call
  // below can complete; the surplus is trimmed by total_out.
  std::string out(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace enginetest
