// Safe file creation under the destination on Windows. The engine's directory handles are
// indexes into a table of the directories' full paths; a component is checked before it is
// used: no link or junction is followed, and a name the system would read as something else (a
// stream after a colon, a device name, a trailing dot or blank) is refused. Names arrive in
// UTF-8 and reach the system as wide strings; the destination arrives in the ANSI code page.
// Files are written under a temporary name and moved into place only when committed. Links are
// written as small files holding their target: making real ones needs a privilege hosts lack.
#include "output.h"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine_error.h"

namespace unzeng {
namespace {

std::mutex g_mutex;
std::vector<std::wstring> g_dirs;  // directory handle -> its full path, with a final "\"
std::atomic<unsigned> g_temp_counter{0};

std::wstring Widen(std::string_view s, UINT code_page) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

int SetErrno(DWORD error) {
  errno = ErrnoOf(error);
  return -1;
}

// A component the system takes as the plain name of an entry in its directory.
bool SafeComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  // Device names stay devices with any extension: "con.txt" is the console.
  std::string base(name.substr(0, name.find('.')));
  for (char &c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *d : kDevices)
    if (base == d) return false;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] >= '0' && base[3] <= '9')
    return false;
  return true;
}

int AddDir(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path += L'\\';
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dirs.push_back(std::move(path));
  return static_cast<int>(g_dirs.size() - 1);
}

std::wstring DirPath(int dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (dir < 0 || static_cast<size_t>(dir) >= g_dirs.size()) return {};
  return g_dirs[static_cast<size_t>(dir)];
}

// Unpredictable bits for temporary names: the system's generator, or, should it fail, what
// the clock and the stack's place give.
uint64_t RandomBits() {
  uint64_t v = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&v), sizeof v, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
    return v;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  v = static_cast<uint64_t>(now.QuadPart) ^ reinterpret_cast<uintptr_t>(&v);
  v = (v ^ (v >> 31)) * 0xBF58476D1CE4E5B9ull;  // spread the few changing bits over all
  return v ^ (v >> 29);
}

std::wstring TempName() {
  wchar_t buf[64];
  std::swprintf(buf, 64, L".qvz%lx-%x-%016llx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                g_temp_counter.fetch_add(1), static_cast<unsigned long long>(RandomBits()));
  return buf;
}

FILETIME ToFileTime(const FileTimes &t) {
  constexpr int64_t kEpochDifference = 11644473600LL;
  uint64_t ticks = static_cast<uint64_t>((t.sec + kEpochDifference) * 10000000LL + t.nsec / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

void ThrowWriteError(int err, const char *what) {
  std::string msg = std::string(what) + ": " + std::strerror(err);
  if (err == ENOSPC) throw EngineError(ErrorKind::kDiskFull, msg);
  throw EngineError(ErrorKind::kWrite, msg);
}

Destination::Destination(const char *dir) {
  std::wstring given = Widen(dir && *dir ? std::string_view(dir) : std::string_view("."), CP_ACP);
  wchar_t full[32768];
  DWORD n = GetFullPathNameW(given.c_str(), 32768, full, nullptr);
  DWORD attributes = n > 0 && n < 32768 ? GetFileAttributesW(full) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ThrowWriteError(attributes == INVALID_FILE_ATTRIBUTES ? ErrnoOf(GetLastError()) : ENOTDIR,
                    "cannot open the destination directory");
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dirs.clear();  // one extraction at a time: the handles of the last one are gone
  }
  base_ = AddDir(std::wstring(full, n));
}

Destination::~Destination() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dirs.clear();
}

// Directories are kept as paths, not handles: there is nothing to give up.
bool Destination::ReleaseHandles(int) { return false; }

int Destination::OpenSubdir(int parent, std::string_view component, bool create) {
  if (!SafeComponent(component)) {
    errno = EINVAL;
    return -1;
  }
  std::wstring path = DirPath(parent) + Widen(component, CP_UTF8);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (!create || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) return SetErrno(error);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return SetErrno(GetLastError());
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SetErrno(GetLastError());
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errno = ELOOP;  // a link or junction is never followed
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return -1;
  }
  return AddDir(path);
}

std::optional<struct stat> Destination::Stat(int dir, std::string_view name) {
  if (!SafeComponent(name)) return std::nullopt;
  std::wstring path = DirPath(dir) + Widen(name, CP_UTF8);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  struct stat st {};
  st.st_mode = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? S_IFDIR : S_IFREG;
  uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  st.st_mtime = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000u) - 11644473600LL);
  st.st_size = static_cast<decltype(st.st_size)>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                  data.nFileSizeLow);
  return st;
}

PendingFile::PendingFile(int dir, int mode, bool) : dir_(dir), mode_(mode) {
  std::wstring base = DirPath(dir_);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempName();
    h = CreateFileW((base + temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) ThrowWriteError(ErrnoOf(GetLastError()), "cannot create the file");
  // The handle and the temporary name live in the members the header gives this class.
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(h));
  temp_.assign(reinterpret_cast<const char *>(temp.data()), temp.size() * sizeof(wchar_t));
}

namespace {
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
std::wstring WideOf(const std::string &stored) {
  return std::wstring(reinterpret_cast<const wchar_t *>(stored.data()), stored.size() / sizeof(wchar_t));
}
}  // namespace

PendingFile::~PendingFile() {
  if (fd_ != -1) CloseHandle(HandleOf(fd_));
  if (!committed_) DeleteFileW((DirPath(dir_) + WideOf(temp_)).c_str());
}

void PendingFile::Write(const uint8_t *data, size_t n) {
  while (n > 0) {
    DWORD step = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(HandleOf(fd_), data, step, &written, nullptr)) ThrowWriteError(ErrnoOf(GetLastError()), "write failed");
    if (written == 0) ThrowWriteError(ENOSPC, "write failed");
    data += written;
    n -= written;
  }
}

int PendingFile::WriteAt(const uint8_t *data, size_t n, uint64_t offset) const noexcept {
  while (n > 0) {
    DWORD step = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
    DWORD written = 0;
    // A handle opened for synchronous use writes at the offset given here and waits for it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!WriteFile(HandleOf(fd_), data, step, &written, &at)) return ErrnoOf(GetLastError());
    if (written == 0) return ENOSPC;
    data += written;
    n -= written;
    offset += written;
  }
  return 0;
}

void PendingFile::Commit(std::string_view name, const std::optional<FileTimes> &times, bool read_only) {
  if (!SafeComponent(name)) ThrowWriteError(EINVAL, "cannot put the file in place");
  if (times) {
    FILETIME ft = ToFileTime(*times);
    SetFileTime(HandleOf(fd_), nullptr, &ft, &ft);
  }
  HANDLE h = HandleOf(fd_);
  fd_ = -1;
  if (!CloseHandle(h)) ThrowWriteError(ErrnoOf(GetLastError()), "write failed");
  std::wstring base = DirPath(dir_);
  std::wstring target = base + Widen(name, CP_UTF8);
  // An existing read-only file is replaced as any other (a link or a directory is not).
  DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) &&
      !(existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    SetFileAttributesW(target.c_str(), existing & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!MoveFileExW((base + WideOf(temp_)).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    ThrowWriteError(ErrnoOf(GetLastError()), "cannot put the file in place");
  committed_ = true;
  bool no_write = mode_ >= 0 && (mode_ & 0200) == 0;
  if (read_only || no_write) SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
}

void CreateLink(int dir, std::string_view name, const std::string &target,
                const std::optional<FileTimes> &times) {
  PendingFile file(dir, -1);
  file.Write(reinterpret_cast<const uint8_t *>(target.data()), target.size());
  file.Commit(name, times, false);
}

void FinishDirectory(int dir, int, const std::optional<FileTimes> &times) {
  if (!times) return;
  std::wstring path = DirPath(dir);
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME ft = ToFileTime(*times);
  SetFileTime(h, nullptr, &ft, &ft);
  CloseHandle(h);
}

}  // namespace unzeng
