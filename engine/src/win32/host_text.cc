// Windows: the host speaks the system's ANSI code page; stored names come in its OEM code page
// (932 on a Japanese system, where a trail byte may be "\" and only the whole character counts).
#include "host_text.h"

#include <windows.h>

namespace unzeng {
namespace {

std::string Convert(std::string_view text, UINT from, UINT to) {
  if (text.empty()) return {};
  int n = static_cast<int>(text.size());
  int wide_count = MultiByteToWideChar(from, 0, text.data(), n, nullptr, 0);
  if (wide_count <= 0) return std::string(text.size(), '?');
  std::wstring wide(static_cast<size_t>(wide_count), L'\0');
  MultiByteToWideChar(from, 0, text.data(), n, wide.data(), wide_count);
  const bool utf8 = to == CP_UTF8;
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char *fallback = utf8 ? nullptr : "?";
  int out_count = WideCharToMultiByte(to, flags, wide.data(), wide_count, nullptr, 0, fallback, nullptr);
  if (out_count <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<size_t>(out_count), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wide_count, out.data(), out_count, fallback, nullptr);
  return out;
}

}  // namespace

std::string OemToUtf8(std::string_view oem) { return Convert(oem, CP_OEMCP, CP_UTF8); }
std::string HostToUtf8(std::string_view host) { return Convert(host, CP_ACP, CP_UTF8); }
std::string Utf8ToHost(std::string_view utf8) { return Convert(utf8, CP_UTF8, CP_ACP); }

}  // namespace unzeng
