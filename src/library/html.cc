// Html: the word processor's conversion to HTML.
#include "convert/convert.h"
#include "library/library.h"
#include "platform/process.h"

namespace qv::library {

std::string RunHtml(const std::string &doc, const std::string &out) {
  namespace am = qv::platform::automation;
  am::WideString doc_path = am::AnsiToWide(doc);
  am::WideString out_path = am::AnsiToWide(out);
  convert::RegisterOfficeServer(platform::CodeDirectory());
  convert::ExportFailure failure;
  if (convert::ExportDocumentToHtml(doc_path, out_path, &failure)) return std::string();
  return failure.class_name + ": " + failure.text;
}

}  // namespace qv::library
