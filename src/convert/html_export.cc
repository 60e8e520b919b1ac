// The export of a document to HTML through the word processor, and its one message box.
#include <memory>

#include "convert/convert.h"
#include "convert/export_steps.h"
#include "platform/dialog.h"
#include "platform/exceptions.h"

namespace qv::convert {

namespace am = qv::platform::automation;

namespace {

// Save formats the word processor takes for HTML, chosen by its version.
constexpr int32_t kHtmlFormatDefault = 8;
constexpr int32_t kHtmlFormatVersion8 = 100;
constexpr int32_t kHtmlFormatVersion10 = 10;

}  // namespace

void OpenAndSave(TWordServer &word, Variant &doc, Variant &out, Ref<Dispatch> *opened) {
  Variant omitted = Variant::Omitted();
  Variant no = Variant::Bool(false);
  word.Connect();
  Ref<Dispatch> documents = word.Documents();
  // The save goes to the active document; the returned one is kept only for a caller that
  // closes it afterwards.
  Ref<Dispatch> document = DocumentsOpen(documents.Get(), doc, omitted, omitted, no, omitted,
                                         omitted, omitted, omitted, omitted, omitted);
  if (opened != nullptr) *opened = std::move(document);
  document.Reset();
  documents.Reset();

  Variant format = Variant::Int(kHtmlFormatDefault);
  if (word.Version() == u"8.0") format.int_value = kHtmlFormatVersion8;
  if (word.Version() == u"9.0") format.int_value = kHtmlFormatDefault;
  if (word.Version() == u"10.0") format.int_value = kHtmlFormatVersion10;

  Ref<Dispatch> active = word.ActiveDocument();
  DocumentSaveAs(active.Get(), out, format, omitted, omitted, omitted, omitted, omitted,
                 omitted, omitted, omitted, omitted);
}

namespace {

// The conversion proper; the caller catches what it raises.
void Convert(Variant &doc, Variant &out) {
  Variant omitted = Variant::Omitted();
  auto word = std::make_unique<TWordServer>();
  // Quit on every path once the wrapper exists, then free it, also when Quit raises; an
  // exception from Quit replaces one from the steps before.
  auto quit_and_free = [&] {
    std::unique_ptr<TWordServer> owned = std::move(word);
    owned->Quit(omitted, omitted, omitted);
  };
  try {
    OpenAndSave(*word, doc, out, nullptr);
  } catch (...) {
    quit_and_free();  // a failure here goes on in place of the one being handled
    throw;
  }
  quit_and_free();
}

}  // namespace

std::string ExportFailureText(const std::string &message) {
  return "Could not convert Word Document! (" + message + ")";
}

// The one message box of a failed export.
void ReportExportFailure(const Exception &e, ExportFailure *failure) {
  platform::DialogRequest box;
  box.kind = QUORVANE_DIALOG_ERROR;
  box.title = "Error";
  box.message = ExportFailureText(e.Message());
  box.buttons = 1u << QUORVANE_BUTTON_OK;
  box.default_button = QUORVANE_BUTTON_OK;
  box.cancel_button = QUORVANE_BUTTON_OK;  // a lone OK button also answers Escape
  box.beep = true;
  if (failure != nullptr) *failure = {e.ClassName(), box.message};
  platform::PresentDialog(box);
}

bool ExportDocumentToHtml(const WideString &doc_path, const WideString &out_path,
                          ExportFailure *failure) {
  Variant doc = Variant::String(doc_path);
  Variant out = Variant::String(out_path);
  try {
    Convert(doc, out);
    return true;
  } catch (const Exception &e) {
    ReportExportFailure(e, failure);
  }
  return false;
}

bool ExportFileToHtml(const std::string &doc, const std::string &out, ExportFailure *failure) {
  WideString doc_path = FileNameToWide(doc);
  WideString out_path = FileNameToWide(out);
  try {
    CheckExportPaths(doc, out);
  } catch (const Exception &e) {
    ReportExportFailure(e, failure);
    return false;
  }
  OutputOwner owner = RememberOutputOwner(out);
  if (!ExportDocumentToHtml(doc_path, out_path, failure)) return false;
  RestoreOutputOwner(out, owner);
  return true;
}

}  // namespace qv::convert
