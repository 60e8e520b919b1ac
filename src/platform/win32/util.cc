// Error texts and path spelling for the Win32 layer.
#include "platform/win32/util.h"

#include "platform/path_strings.h"

namespace qv::platform::win32 {

// Turns system error codes, paths and file times into the forms the Win32 layer works with. No
// function keeps state between calls, and the two time functions are each other's inverse.
std::string ErrorText(DWORD code) {
  if (code == 0) return {};
  char *text = nullptr;
  // The system allocates the text and stores its address in the pointer, so LocalFree must release
  // it once it is copied.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  if (out.empty()) out = "System error " + std::to_string(code);
  return out;
}

std::string Backslashes(const std::string &path) {
  std::string out = path;
  for (char &c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string DirectoryOf(const std::string &path) {
  // By character unit: a double-byte character whose trail byte is 5C is no delimiter.
  size_t slash = LastPathDelimiter(path);
  if (slash == std::string::npos) {
    // A bare drive means its current directory: "C:a.zip" gives "C:.".
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + ".";
    return ".";
  }
  // A root keeps its delimiter: "C:\a" gives "C:\", "\a" gives "\".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

int64_t TicksOf(const FILETIME &ft) {
  // The high half is widened first, as a 32-bit value cannot be shifted by 32.
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace qv::platform::win32
