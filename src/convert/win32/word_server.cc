// The word processor's application wrapper on Windows. A member of a system object is called
// through the interface's own function table with its exact signature (early binding, the
// arguments as VARIANTs passed by reference, a property read through its out argument); an
// object the process serves itself is called by its slot through the automation layer.
#include <vector>

#include "convert/convert.h"
#include "platform/exceptions.h"
#include "platform/win32/com_bridge.h"

#include <oleauto.h>

namespace qv::convert {
namespace am = qv::platform::automation;

// These three identifiers come together only in Data(), which hands them to the base class as one
// ServerData.
const Guid kClassWordApplication = am::GuidOf("{000209FF-0000-0000-C000-000000000046}");
const Guid kIidWordApplication = am::GuidOf("{00020970-0000-0000-C000-000000000046}");
const Guid kIidWordApplicationEvents = am::GuidOf("{000209F7-0000-0000-C000-000000000046}");

namespace {

// The member at `slot` of the system interface's function table.
template <typename Fn>
Fn Member(IUnknown *object, int slot) {
  // A COM interface pointer addresses an object whose first word is the address of its function
  // table, hence the double indirection. Slots count from zero and include the three IUnknown
  // methods, so an interface's own members start at 3 or later.
  void **table = *reinterpret_cast<void ***>(object);
  // Nothing checks Fn against the member at this slot; the caller must give the exact parameter
  // list and calling convention, or the call reads the wrong arguments.
  return reinterpret_cast<Fn>(table[slot]);
}

// The layer's arguments as system VARIANTs for the length of one call.
class SystemArgs {
 public:
  // Sizing the vector zeroes each VARIANT, which makes it VT_EMPTY, a valid state before the
  // conversion fills it.
  SystemArgs(Variant *const *args, size_t count) : values_(count) {
    for (size_t i = 0; i < count; ++i) am::ToSystemVariant(*args[i], values_[i]);
  }
  // Runs after the call's status has been checked, and also while a raised failure unwinds, so
  // strings and interfaces held by the VARIANTs are released on both paths.
  ~SystemArgs() {
    for (VARIANT &v : values_) VariantClear(&v);
  }
  // A copy would clear the same strings and interfaces a second time.
  SystemArgs(const SystemArgs &) = delete;
  SystemArgs &operator=(const SystemArgs &) = delete;
  // The pointer stays good for the whole call because the vector is never resized after
  // construction.
  VARIANT *operator[](size_t i) { return &values_[i]; }

 private:
  std::vector<VARIANT> values_;
};

// Raises for a failed call of a system member, with the server's description when it gave one.
void CheckSystem(HRESULT hr, Dispatch *iface) { CheckStatus(am::NoteSystemFailure(iface, hr), iface); }

// Turns the result of a slot call into a usable interface or raises: first on a type that holds no
// object, then on a null object, then on an object that does not offer IDispatch. The type comes
// first because object is meaningful only for the two interface types.
Ref<Dispatch> ObjectResult(const Variant &result) {
  if (result.type != am::VarType::kDispatch && result.type != am::VarType::kUnknown)
    throw EOleSysError(am::StatusText(am::kTypeMismatch));
  if (!result.object) throw EOleSysError(am::StatusText(am::kInvalidPointer));
  Ref<Dispatch> iface = am::Query<Dispatch>(result.object.Get(), am::kIidDispatch);
  if (!iface) throw EIntfCastError("Interface not supported");
  return iface;
}

// A property read that returns an interface.
Ref<Dispatch> ReadObject(Dispatch *iface, int slot) {
  if (IUnknown *raw = am::SystemInterface(iface)) {
    using Get = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, IDispatch **);
    // Starts as null so that a member which reports success without storing anything is caught
    // below. The status is checked before the pointer, so a server's own error wins over the null
    // one.
    IDispatch *out = nullptr;
    CheckSystem(Member<Get>(raw, slot)(raw, &out), iface);
    if (out == nullptr) throw EOleSysError(am::StatusText(am::kInvalidPointer));
    return am::WrapSystemInterface(out);
  }
  Variant result;
  // Through the automation layer the property's value comes back in the one argument passed.
  Variant *const args[] = {&result};
  CheckStatus(am::CallSlot(iface, slot, args, 1), iface);
  return ObjectResult(result);
}

// Calls a member that takes N VARIANT arguments by reference and returns nothing used.
template <size_t N, size_t... I>
HRESULT CallSystem(IUnknown *raw, int slot, SystemArgs &v, std::index_sequence<I...>) {
  using Fn = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, decltype(I, (VARIANT *)nullptr)...);
  // The index pack supplies both the parameter types and the arguments: with N = 3 this calls the
  // member as (raw, v[0], v[1], v[2]).
  return Member<Fn>(raw, slot)(raw, v[I]...);
}

// Taking the array by reference lets N be deduced from it, so the count always matches the
// arguments listed by the caller.
template <size_t N>
void CallArgs(Dispatch *iface, int slot, Variant *const (&args)[N]) {
  if (IUnknown *raw = am::SystemInterface(iface)) {
    SystemArgs v(args, N);
    CheckSystem(CallSystem<N>(raw, slot, v, std::make_index_sequence<N>{}), iface);
    return;
  }
  CheckStatus(am::CallSlot(iface, slot, args, N), iface);
}

}  // namespace

const TAutomationServer::ServerData &TWordServer::Data() const {
  // Built on the first call and shared by every later one, so the returned reference stays valid.
  static const ServerData data{kClassWordApplication, kIidWordApplication,
                               kIidWordApplicationEvents};
  return data;
}

void TWordServer::InvokeEvent(int32_t dispid) {
  // Points at the member's handler instead of copying it. Unknown events return from the switch,
  // so the pointer is never null after it.
  const std::function<void()> *handler = nullptr;
  switch (dispid) {
    case kEventStartup: handler = &on_startup; break;
    case kEventQuit: handler = &on_quit; break;
    case kEventDocumentChange: handler = &on_document_change; break;
    default: return;
  }
  // Calling an empty std::function throws, so an event without a handler is passed over.
  if (*handler) (*handler)();
}

Ref<Dispatch> TWordServer::Documents() { return ReadObject(DefaultInterface(), kSlotDocuments); }

WideString TWordServer::Version() {
  Dispatch *app = DefaultInterface();
  if (IUnknown *raw = am::SystemInterface(app)) {
    using Get = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, BSTR *);
    BSTR text = nullptr;
    HRESULT hr = Member<Get>(raw, kSlotVersion)(raw, &text);
    // The length comes from the BSTR's own prefix, so embedded null characters are kept; a null
    // BSTR stands for the empty string.
    WideString out = text != nullptr ? WideString(reinterpret_cast<const char16_t *>(text), SysStringLen(text))
                                     : WideString();
    // Freed before the status check, since that check can raise and the string would then leak.
    // SysFreeString accepts null.
    SysFreeString(text);
    CheckSystem(hr, app);
    return out;
  }
  Variant v;
  Variant *const args[] = {&v};
  CheckStatus(am::CallSlot(app, kSlotVersion, args, 1), app);
  // No conversion is tried: anything but a string raises.
  if (v.type != am::VarType::kBstr) throw EOleSysError(am::StatusText(am::kTypeMismatch));
  return v.text;
}

Ref<Dispatch> TWordServer::ActiveDocument() { return ReadObject(DefaultInterface(), kSlotActiveDocument); }

void TWordServer::Quit(Variant &save_changes, Variant &original_format, Variant &route_document) {
  Dispatch *app = DefaultInterface();
  Variant *const args[] = {&save_changes, &original_format, &route_document};
  CallArgs(app, kSlotQuit, args);
}

Ref<Dispatch> DocumentsOpen(Dispatch *documents, Variant &file_name, Variant &confirm_conversions,
                            Variant &read_only, Variant &add_to_recent_files,
                            Variant &password_document, Variant &password_template,
                            Variant &revert, Variant &write_password_document,
                            Variant &write_password_template, Variant &format) {
  // Arguments are matched by position, so this order must stay that of the member's signature.
  Variant *const args[] = {&file_name,         &confirm_conversions,     &read_only,
                           &add_to_recent_files, &password_document,     &password_template,
                           &revert,            &write_password_document, &write_password_template,
                           &format};
  if (IUnknown *raw = am::SystemInterface(documents)) {
    using Open = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, VARIANT *, VARIANT *, VARIANT *, VARIANT *,
                                              VARIANT *, VARIANT *, VARIANT *, VARIANT *, VARIANT *,
                                              VARIANT *, IDispatch **);
    SystemArgs v(args, 10);
    // The document travels outside SystemArgs, as an eleventh parameter of a different type.
    // Unlike in ReadObject, a null one does not raise here.
    IDispatch *document = nullptr;
    CheckSystem(Member<Open>(raw, kSlotOpen)(raw, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                              v[9], &document),
                documents);
    return am::WrapSystemInterface(document);
  }
  Variant result;
  // The slot call takes the same ten arguments plus the result in last place, which makes the
  // count 11.
  Variant *const all[] = {&file_name,         &confirm_conversions,     &read_only,
                          &add_to_recent_files, &password_document,     &password_template,
                          &revert,            &write_password_document, &write_password_template,
                          &format,            &result};
  CheckStatus(am::CallSlot(documents, kSlotOpen, all, 11), documents);
  // Callers must be ready for a null document: it is returned when the server gives no object, and
  // also when the object does not offer IDispatch.
  if (!result.object) return nullptr;
  return am::Query<Dispatch>(result.object.Get(), am::kIidDispatch);
}

void DocumentSaveAs(Dispatch *document, Variant &file_name, Variant &file_format,
                    Variant &lock_comments, Variant &password, Variant &add_to_recent_files,
                    Variant &write_password, Variant &read_only_recommended,
                    Variant &embed_true_type_fonts, Variant &save_native_picture_format,
                    Variant &save_forms_data, Variant &save_as_aoce_letter) {
  // Eleven arguments, so CallArgs deduces N = 11 and passes v[0] to v[10] in this order.
  Variant *const args[] = {&file_name,          &file_format,           &lock_comments,
                           &password,           &add_to_recent_files,   &write_password,
                           &read_only_recommended, &embed_true_type_fonts,
                           &save_native_picture_format, &save_forms_data, &save_as_aoce_letter};
  CallArgs(document, kSlotSaveAs, args);
}

}  // namespace qv::convert
