// Unzip: one zip component, created and freed within the call.
#include <memory>

#include "library/library.h"
#include "platform/files.h"
#include "platform/path_strings.h"
#include "zip/core/facade/zip_component.h"

namespace qv::library {

void UnzipWith(zip::TZipComponent &component, const std::string &archive, const std::string &dest,
               const std::string &spec) {
  // A split set whose first part is name.z01 (as zip -s writes it) is read with the compatible
  // part names; without them the join would look for name001.zip and fail on such a set.
  if (platform::FileExists(platform::ChangeFileExt(archive, ".z01")))
    component.SpanOptions |= 1u << zip::spCompatName;
  component.SetZipFileName(archive);
  component.ExtrBaseDir = dest;
  component.FSpecArgs().push_back(spec);
  component.ExtrOptions = 1u << zip::ExtrDirNames | 1u << zip::ExtrOverWrite;
  component.LoadUnzipEngine();
  component.ExtractFiles();
  component.UnloadUnzipEngine();
}

void RunUnzip(const std::string &archive, const std::string &dest, const std::string &spec) {
  // The component is freed on every path out, also when a drive error or an engine-load
  // failure other than a zip error passes out of it.
  auto component = std::make_unique<zip::TZipComponent>(nullptr);
  UnzipWith(*component, archive, dest, spec);
}

}  // namespace qv::library
