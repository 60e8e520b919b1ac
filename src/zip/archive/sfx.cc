// Self-extractor settings and the stub language catalogue.
#include "zip/archive/sfx.h"

#include <mutex>

namespace qv::zip {
namespace {

constexpr const char kDefaultLanguage[] = "us";
constexpr size_t kMaxNativeName = 255;

// Guards both default_language and catalogue. Accessors copy under the lock, so a caller's result
// is unaffected by a later rebuild or release.
std::mutex catalogue_mutex;
std::string default_language = kDefaultLanguage;
std::vector<std::string> catalogue;

// Folds only ASCII a to z, independent of locale; other bytes pass unchanged.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string DefaultStubLanguage() {
  std::lock_guard<std::mutex> lock(catalogue_mutex);
  return default_language;
}

// StubFileName is built from StubLanguage, so it relies on that member being declared first. With
// the default "us" the two become "US" and "QVSFXUS.BIN"; after ReleaseStubCatalogue they are ""
// and "QVSFX.BIN".
TCustomZipSFX::TCustomZipSFX(TComponent *owner)
    : TComponent(owner),
      StubLanguage(Upper(DefaultStubLanguage())),
      StubFileName(std::string(kStubPrefix) + StubLanguage + std::string(kStubFileExtension)),
      IconImage(std::make_unique<platform::TIcon>()) {}

std::optional<std::string> StubLanguageCode(std::string_view resource_name) {
  std::string name = Upper(resource_name.substr(0, resource_name.find('\0')));
  // At least 5 + 9 = 14 characters are required, so the length subtraction below cannot wrap.
  // "qvsfxde_bin_lang" has 16 and yields "DE"; exactly 14 yields an empty code, which is still
  // accepted.
  if (name.size() < kStubPrefix.size() + kStubLanguageSuffix.size()) return std::nullopt;
  if (!name.starts_with(kStubPrefix) || !name.ends_with(kStubLanguageSuffix)) return std::nullopt;
  return name.substr(kStubPrefix.size(), name.size() - kStubPrefix.size() - kStubLanguageSuffix.size());
}

bool AddStubCatalogueEntry(std::vector<std::string> &list, const platform::Resource &resource) {
  // The code is the part between prefix and suffix in the name as stored; it is upper-cased
  // where the entry ends with it.
  std::optional<std::string> code = StubLanguageCode(resource.name);
  if (!code) return false;
  std::string native;
  if (resource.data.size() >= 2) {
    auto language_id = static_cast<uint16_t>(resource.data[0] | resource.data[1] << 8);
    native = platform::NativeLanguageName(language_id).substr(0, kMaxNativeName);
  }
  // The comparison covers the whole entry, so one code may appear under two different native
  // names.
  std::string entry = (native.empty() ? *code : native) + "=" + *code;
  std::string folded = Upper(entry);
  for (const std::string &existing : list)
    if (Upper(existing) == folded) return false;
  list.push_back(std::move(entry));
  return true;
}

void BuildStubCatalogue() { BuildStubCatalogue(platform::ExecutableResources(platform::kResourceTypeRcData)); }

void BuildStubCatalogue(const std::vector<platform::Resource> &resources) {
  // The list is filled before the lock is taken, so readers wait only for the move and never see a
  // half-built catalogue. Among duplicates the first resource wins.
  std::vector<std::string> list;
  for (const platform::Resource &r : resources) AddStubCatalogueEntry(list, r);
  std::lock_guard<std::mutex> lock(catalogue_mutex);
  catalogue = std::move(list);
  default_language = kDefaultLanguage;
}

std::vector<std::string> StubCatalogue() {
  std::lock_guard<std::mutex> lock(catalogue_mutex);
  return catalogue;
}

// The default language stays empty until BuildStubCatalogue sets it again.
void ReleaseStubCatalogue() {
  std::lock_guard<std::mutex> lock(catalogue_mutex);
  catalogue.clear();
  catalogue.shrink_to_fit();
  default_language.clear();
}

}  // namespace qv::zip
