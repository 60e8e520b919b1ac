// Resources and locale names on Win32: the main executable's resources by the system's
// enumeration, and the locale's native language name in the ANSI code page.
#include "platform/resources.h"

#include "platform/win32/system.h"

#include "platform/codepage.h"

namespace qv::platform {
namespace {

struct Enumeration {
  int type;
  std::vector<Resource> found;
};

BOOL CALLBACK OneName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  auto *e = reinterpret_cast<Enumeration *>(param);
  HRSRC info = FindResourceA(module, name, type);
  if (info == nullptr) return TRUE;
  HGLOBAL loaded = LoadResource(module, info);
  DWORD size = SizeofResource(module, info);
  const void *data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return TRUE;
  Resource r;
  // Numbered resources are named "#n", as the system's own calls accept them.
  r.name = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  const auto *bytes = static_cast<const uint8_t *>(data);
  r.data.assign(bytes, bytes + size);
  e->found.push_back(std::move(r));
  return TRUE;
}

}  // namespace

std::vector<Resource> ExecutableResources(int type) {
  Enumeration e{type, {}};
  EnumResourceNamesA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(type), OneName,
                     reinterpret_cast<LONG_PTR>(&e));
  return std::move(e.found);
}

std::string NativeLanguageName(uint16_t language_id) {
  LCID locale = MAKELCID(language_id, SORT_DEFAULT);
  wchar_t wide[128];
  int n = GetLocaleInfoW(locale, LOCALE_SNATIVELANGNAME, wide, 128);
  if (n <= 1) return {};
  char text[512];
  int m = WideCharToMultiByte(static_cast<UINT>(AnsiCodePage()), 0, wide, n - 1, text, sizeof text,
                              nullptr, nullptr);
  return m > 0 ? std::string(text, static_cast<size_t>(m)) : std::string();
}

}  // namespace qv::platform
