// Self-extractor settings: what a self-extracting stub put in front of an archive would show
// and do. Nothing in this system builds a stub; the settings are stored for the component's SFX
// properties. Also the process-wide catalogue of stub languages found among the host
// executable's resources.
#ifndef QV_ZIP_ARCHIVE_SFX_H
#define QV_ZIP_ARCHIVE_SFX_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icon.h"
#include "platform/resources.h"
#include "zip/core/object.h"

namespace qv::zip {

// Message-box styles of the SFX message.
constexpr uint32_t kSfxMessagePlain = 0;
constexpr uint32_t kSfxMessageOkCancel = 0x41;  // OK and Cancel, information icon
constexpr uint32_t kSfxMessageYesNo = 0x24;     // Yes and No, question icon

// Bits of OptionBits.
constexpr uint16_t kSfxAskCmdLine = 1u << 0;
constexpr uint16_t kSfxAskFiles = 1u << 1;
constexpr uint16_t kSfxHideOverWriteBox = 1u << 2;
constexpr uint16_t kSfxAutoRun = 1u << 3;
constexpr uint16_t kSfxNoSuccessMsg = 1u << 4;

// Values of OverwriteCode.
constexpr uint8_t kSfxOvrAlways = 0;
constexpr uint8_t kSfxOvrNever = 1;
constexpr uint8_t kSfxOvrConfirm = 2;

// The stub file name's parts: "QVSFX" + language + ".BIN".
constexpr std::string_view kStubPrefix = "QVSFX";
constexpr std::string_view kStubFileExtension = ".BIN";
// A stub language resource is named kStubPrefix + code + kStubLanguageSuffix.
constexpr std::string_view kStubLanguageSuffix = "_BIN_LANG";

// The default stub language code ("us"; emptied when the library unloads).
std::string DefaultStubLanguage();

// The settings object; the facade creates one with itself as owner and lends it to the worker.
class TCustomZipSFX : public TComponent {
 public:
  explicit TCustomZipSFX(TComponent *owner);

  uint32_t MsgBoxFlags = kSfxMessagePlain;
  std::string StubLanguage;  // the default language code, upper-cased
  std::string CmdLineText;
  std::string TitleText;
  std::string MessageText;
  std::string ExtractDirText;
  std::string StubFileName;  // "QVSFX" + StubLanguage + ".BIN"
  uint16_t OptionBits = 0;
  uint8_t OverwriteCode = kSfxOvrConfirm;
  std::unique_ptr<platform::TIcon> IconImage;  // owned; created empty
};

// The language code of a stub language resource name: the name is upper-cased and accepted
// only when it begins with "QVSFX" and ends with "_BIN_LANG" (anything after a zero byte is not
// part of the name); the code is what lies between. nullopt when the name is not accepted.
std::optional<std::string> StubLanguageCode(std::string_view resource_name);

// Adds the catalogue entry for one resource to `catalogue`: the native name of the language
// whose identifier the data starts with (16 bits, little-endian; cut to 255 bytes) or, without
// one, the language code; then "="; then the code. Nothing is added for a name that is not
// accepted, or when an entry equal but for letter case is already there. Returns whether an
// entry was added. Data shorter than two bytes has no language identifier.
bool AddStubCatalogueEntry(std::vector<std::string> &catalogue, const platform::Resource &resource);

// Builds the process-wide catalogue from the executable's resources (type 10), replacing the
// previous one, and sets the default language code. Called once when the library loads.
void BuildStubCatalogue();
// The same from a given list of resources (for tests and other hosts).
void BuildStubCatalogue(const std::vector<platform::Resource> &resources);
// A copy of the process-wide catalogue.
std::vector<std::string> StubCatalogue();
// Releases the catalogue and empties the default language code. Called when the library unloads.
void ReleaseStubCatalogue();

}  // namespace qv::zip

#endif  // QV_ZIP_ARCHIVE_SFX_H
