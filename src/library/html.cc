// Html: the word processor's conversion to HTML.
#include "convert/convert.h"
#include "library/library.h"
#include "platform/dynlib.h"
#include "platform/process.h"

namespace qv::library {

std::string RunHtml(const std::string &doc, const std::string &out) {
  // The office server module sits beside the code in the build tree; installed, it is in the
  // library's private folder, which the code's run path names.
  if (!convert::RegisterOfficeServer(platform::CodeDirectory())) {
#ifndef _WIN32
    std::string module = platform::FindOwnModule(convert::kOfficeModuleName);
    if (!module.empty()) convert::RegisterOfficeServer(module.substr(0, module.rfind('/')));
#endif
  }
  convert::ExportFailure failure;
  if (convert::ExportFileToHtml(doc, out, &failure)) return std::string();
  return failure.class_name + ": " + failure.text;
}

}  // namespace qv::library
