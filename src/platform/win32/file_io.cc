// Win32 file layer: whole-file reads and atomic replacement through a temporary file in the
// target's directory, flushed and then moved over the target.
#include "platform/file_io.h"

#include "platform/win32/system.h"

#include "platform/exceptions.h"
#include "platform/win32/util.h"

namespace qv::platform {
namespace {

// Closes a handle on every path out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  // Hands ownership to the caller; the destructor then finds the invalid value and closes nothing.
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Callers that must know whether closing succeeded call this themselves, since the destructor
  // drops the result. A repeated call does nothing and returns true.
  bool Close() {
    bool closed = true;
    if (h_ != INVALID_HANDLE_VALUE) closed = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

// Must run before another system call replaces the thread's last error. In a throw expression the
// text is built before unwinding closes any Handle.
std::string LastText() { return win32::ErrorText(GetLastError()); }

// Writes everything or raises. name serves only the message, so the caller can pass the target's
// name while h is the temporary file.
void WriteAll(HANDLE h, std::span<const uint8_t> bytes, const std::string &name) {
  const uint8_t *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // The limit is applied before narrowing to 32 bits: exactly 4 GiB left would otherwise become
    // a request for 0 bytes. 2.5 GiB takes passes of 1, 1 and 0.5 GiB.
    DWORD want = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD put = 0;
    if (!::WriteFile(h, p, want, &put, nullptr) || put == 0)
      throw EInOutError("Cannot write \"" + name + "\": " + LastText());
    p += put;
    left -= put;
  }
}

}  // namespace

std::string ToDiskPath(const std::string &path) { return win32::Backslashes(path); }

namespace {

// Opens path for reading with the given flags; raises unless it is a file on a disk. Its size
// goes to size.
HANDLE OpenDiskFile(const std::string &path, DWORD flags, uint64_t &size) {
  std::string disk = ToDiskPath(path);
  // Held in a Handle so that each throw below closes it. Sharing only reads keeps writers out
  // while the file is open.
  Handle h(CreateFileA(disk.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!h.ok()) throw EFOpenError("Cannot open file \"" + path + "\". " + LastText());
  if (GetFileType(h.get()) != FILE_TYPE_DISK)
    throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(h.get(), &bytes) || bytes.QuadPart < 0)
    throw EInOutError("Cannot read \"" + path + "\": " + LastText());
  size = static_cast<uint64_t>(bytes.QuadPart);
  // From here the caller must close the handle.
  return h.release();
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  uint64_t size = 0;
  Handle h(OpenDiskFile(path, FILE_FLAG_SEQUENTIAL_SCAN, size));
  // Keeps the cast to size_t below from cutting the size; in a 32-bit build the limit is
  // 2,147,483,647 bytes.
  if (size > SIZE_MAX / 2) throw EInOutError("Cannot read \"" + path + "\": the file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    size_t left = bytes.size() - got;
    DWORD want = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD n = 0;
    if (!::ReadFile(h.get(), bytes.data() + got, want, &n, nullptr))
      throw EInOutError("Cannot read \"" + path + "\": " + LastText());
    if (n == 0) break;  // the file shrank while we read it
    got += n;
  }
  // Drops the zero bytes that were allocated but never read.
  bytes.resize(got);
  return bytes;
}

InputFile::InputFile(const std::string &path) : path_(path) {
  // If this raises, the object was never constructed and its destructor does not run, so there is
  // no handle to close.
  handle_ = reinterpret_cast<intptr_t>(OpenDiskFile(path, 0, size_));
}

InputFile::~InputFile() {
  // -1 is INVALID_HANDLE_VALUE seen as an integer.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Fills the whole span or raises; there is no short result. Every pass names its own offset, so
// reads do not depend on where an earlier one left the file position.
void InputFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) const {
  size_t got = 0;
  while (got < bytes.size()) {
    uint64_t at = offset + got;
    OVERLAPPED position{};
    // The 64-bit offset travels in two halves: 5 GiB is 0x140000000, giving Offset 0x40000000 and
    // OffsetHigh 1.
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    size_t left = bytes.size() - got;
    DWORD want = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + got, want, &n, &position))
      throw EInOutError("Cannot read \"" + path_ + "\": " + LastText());
    if (n == 0) throw EInOutError("Cannot read \"" + path_ + "\": the file became shorter while it was read");
    got += n;
  }
}

// Writes the parts in order to a temporary file and moves it over path as the last step, so a
// failure before that leaves the old content in place.
void ReplaceFileAtomically(const std::string &path,
                           std::initializer_list<std::span<const uint8_t>> parts) {
  std::string target = ToDiskPath(path);
  // INVALID_FILE_ATTRIBUTES is taken to mean that there is no target yet: both checks are passed
  // and no attributes are carried over.
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw EFCreateError("Cannot create file \"" + path + "\". Is a directory");
  // A read-only file is not replaced, as writing it in place would fail.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    throw EFCreateError("Cannot create file \"" + path + "\". Access is denied.");

  // The target's own directory keeps the final move on one volume; MoveFileExA is not allowed to
  // copy here.
  std::string dir = win32::DirectoryOf(target);
  char temp[MAX_PATH];
  if (GetTempFileNameA(dir.c_str(), "qv", 0, temp) == 0)
    throw EFCreateError("Cannot create file \"" + path + "\". " + LastText());
  // From here the temporary file exists, so every failure must pass through the catch block that
  // deletes it.
  try {
    Handle h(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.ok()) throw EFCreateError("Cannot create file \"" + path + "\". " + LastText());
    for (auto part : parts) WriteAll(h.get(), part, path);
    // The data must reach the disk before the move, or a crash could leave the target's name on
    // incomplete content.
    if (!FlushFileBuffers(h.get())) throw EInOutError("Cannot flush \"" + path + "\": " + LastText());
    // The handle was opened without sharing, so the move below would fail while it is open. An
    // explicit Close also lets a failure stop the replacement.
    if (!h.Close()) throw EInOutError("Cannot write \"" + path + "\": " + LastText());
    // The replacement keeps the target's attributes (hidden, archive ...).
    if (attributes != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesA(temp, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!MoveFileExA(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw EInOutError("Cannot replace \"" + path + "\": " + LastText());
  } catch (...) {
    // Unwinding has already closed h, which was local to the try block; its share mode 0 would
    // otherwise block this deletion.
    DeleteFileA(temp);
    throw;
  }
}

}  // namespace qv::platform
