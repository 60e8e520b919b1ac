// Html: the word processor's conversion to HTML, for one document and for a batch.
#include "convert/convert.h"
#include "library/library.h"
#include "platform/dynlib.h"
#include "platform/process.h"

namespace qv::library {
namespace {

void RegisterOfficeServer() {
  // The office server module sits beside the code in the build tree; installed, it is in the
  // library's private folder, which the code's run path names.
  if (!convert::RegisterOfficeServer(platform::CodeDirectory())) {
#ifndef _WIN32
    std::string module = platform::FindOwnModule(convert::kOfficeModuleName);
    if (!module.empty()) convert::RegisterOfficeServer(module.substr(0, module.rfind('/')));
#endif
  }
}

std::string Told(const convert::ExportFailure &failure) {
  return failure.class_name + ": " + failure.text;
}

}  // namespace

std::string RunHtml(const std::string &doc, const std::string &out) {
  RegisterOfficeServer();
  convert::ExportFailure failure;
  if (convert::ExportFileToHtml(doc, out, &failure)) return std::string();
  return Told(failure);
}

HtmlBatch::HtmlBatch() {
  RegisterOfficeServer();
  batch_ = std::make_unique<convert::HtmlBatch>();
}

HtmlBatch::~HtmlBatch() = default;

std::string HtmlBatch::Convert(const std::string &doc, const std::string &out) {
  convert::ExportFailure failure;
  if (batch_->Convert(doc, out, &failure)) return std::string();
  return Told(failure);
}

std::string HtmlBatch::Finish() {
  convert::ExportFailure failure;
  if (batch_->Finish(&failure)) return std::string();
  return Told(failure);
}

}  // namespace qv::library
