// The word processor's application wrapper and the members of its documents: each member is
// called by its slot with its arguments passed by reference, results through the last one; a
// system object whose members the system binds early is called through its own function table.
#include "convert/convert.h"
#include "convert/system_members.h"
#include "platform/exceptions.h"

namespace qv::convert {

namespace am = qv::platform::automation;

const Guid kClassWordApplication = am::GuidOf("{000209FF-0000-0000-C000-000000000046}");
const Guid kIidWordApplication = am::GuidOf("{00020970-0000-0000-C000-000000000046}");
const Guid kIidWordApplicationEvents = am::GuidOf("{000209F7-0000-0000-C000-000000000046}");

namespace {

// Calls slot with the given arguments, raising on failure.
template <size_t N>
void Call(Dispatch *iface, int slot, Variant *const (&args)[N]) {
  if (SystemCall(iface, slot, args, N)) return;
  CheckStatus(am::CallSlot(iface, slot, args, N), iface);
}

// A property read: the value comes back through the only argument.
Variant Read(Dispatch *iface, int slot) {
  Variant result;
  Variant *const args[] = {&result};
  CheckStatus(am::CallSlot(iface, slot, args, 1), iface);
  return result;
}

// The object a member returned. A server that reports success with no object, or with a value
// of another type, raises instead of handing back a null interface.
Ref<Dispatch> ObjectResult(const Variant &result) {
  if (result.type != am::VarType::kDispatch && result.type != am::VarType::kUnknown)
    throw EOleSysError(am::StatusText(am::kTypeMismatch), am::kTypeMismatch);
  if (!result.object) throw EOleSysError(am::StatusText(am::kInvalidPointer), am::kInvalidPointer);
  Ref<Dispatch> iface = am::Query<Dispatch>(result.object.Get(), am::kIidDispatch);
  if (!iface) throw EIntfCastError("Interface not supported");
  return iface;
}

// A property read that returns an interface.
Ref<Dispatch> ReadObject(Dispatch *iface, int slot) {
  Ref<Dispatch> object;
  if (SystemReadObject(iface, slot, object)) return object;
  return ObjectResult(Read(iface, slot));
}

}  // namespace

const TAutomationServer::ServerData &TWordServer::Data() const {
  static const ServerData data{kClassWordApplication, kIidWordApplication,
                               kIidWordApplicationEvents};
  return data;
}

void TWordServer::InvokeEvent(int32_t dispid) {
  const std::function<void()> *handler = nullptr;
  switch (dispid) {
    case kEventStartup: handler = &on_startup; break;
    case kEventQuit: handler = &on_quit; break;
    case kEventDocumentChange: handler = &on_document_change; break;
    default: return;
  }
  if (*handler) (*handler)();
}

Ref<Dispatch> TWordServer::Documents() { return ReadObject(DefaultInterface(), kSlotDocuments); }

WideString TWordServer::Version() {
  WideString text;
  if (SystemReadText(DefaultInterface(), kSlotVersion, text)) return text;
  Variant v = Read(DefaultInterface(), kSlotVersion);
  if (v.type != am::VarType::kBstr) throw EOleSysError(am::StatusText(am::kTypeMismatch), am::kTypeMismatch);
  return v.text;
}

Ref<Dispatch> TWordServer::ActiveDocument() { return ReadObject(DefaultInterface(), kSlotActiveDocument); }

void TWordServer::Quit(Variant &save_changes, Variant &original_format, Variant &route_document) {
  Dispatch *app = DefaultInterface();
  Variant *const args[] = {&save_changes, &original_format, &route_document};
  Call(app, kSlotQuit, args);
}

Ref<Dispatch> DocumentsOpen(Dispatch *documents, Variant &file_name, Variant &confirm_conversions,
                            Variant &read_only, Variant &add_to_recent_files,
                            Variant &password_document, Variant &password_template,
                            Variant &revert, Variant &write_password_document,
                            Variant &write_password_template, Variant &format) {
  Variant result;
  Variant *const args[] = {&file_name,         &confirm_conversions,     &read_only,
                           &add_to_recent_files, &password_document,     &password_template,
                           &revert,            &write_password_document, &write_password_template,
                           &format,            &result};
  // The system's member takes the ten arguments and returns the document through an eleventh.
  Ref<Dispatch> document;
  if (SystemCallForObject(documents, kSlotOpen, args, 10, document)) return document;
  CheckStatus(am::CallSlot(documents, kSlotOpen, args, 11), documents);
  if (!result.object) return nullptr;
  return am::Query<Dispatch>(result.object.Get(), am::kIidDispatch);
}

void DocumentSaveAs(Dispatch *document, Variant &file_name, Variant &file_format,
                    Variant &lock_comments, Variant &password, Variant &add_to_recent_files,
                    Variant &write_password, Variant &read_only_recommended,
                    Variant &embed_true_type_fonts, Variant &save_native_picture_format,
                    Variant &save_forms_data, Variant &save_as_aoce_letter) {
  Variant *const args[] = {&file_name,          &file_format,           &lock_comments,
                           &password,           &add_to_recent_files,   &write_password,
                           &read_only_recommended, &embed_true_type_fonts,
                           &save_native_picture_format, &save_forms_data, &save_as_aoce_letter};
  Call(document, kSlotSaveAs, args);
}

void DocumentClose(Dispatch *document, Variant &save_changes, Variant &original_format,
                   Variant &route_document) {
  Variant *const args[] = {&save_changes, &original_format, &route_document};
  Call(document, kSlotClose, args);
}

}  // namespace qv::convert
