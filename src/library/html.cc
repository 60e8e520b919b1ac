// Html: the word processor's conversion to HTML.
#include "convert/convert.h"
#include "library/library.h"
#include "platform/process.h"

namespace qv::library {

std::string RunHtml(const std::string &doc, const std::string &out) {
  convert::RegisterOfficeServer(platform::CodeDirectory());
  convert::ExportFailure failure;
  if (convert::ExportFileToHtml(doc, out, &failure)) return std::string();
  return failure.class_name + ": " + failure.text;
}

}  // namespace qv::library
