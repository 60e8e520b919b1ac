// Early binding on Windows: a member of a system object is called through the interface's own
// function table with its exact signature, the arguments as VARIANTs passed by reference, a
// property read through its out argument.
#include "convert/system_members.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/win32/com_bridge.h"

#include <oleauto.h>

namespace qv::convert {
namespace am = qv::platform::automation;
namespace {

// The member at `slot` of the system interface's function table.
template <typename Fn>
Fn Member(IUnknown *object, int slot) {
  void **table = *reinterpret_cast<void ***>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

// The layer's arguments as system VARIANTs for the length of one call.
class SystemArgs {
 public:
  SystemArgs(Variant *const *args, size_t count) : values_(count) {
    for (size_t i = 0; i < count; ++i) am::ToSystemVariant(*args[i], values_[i]);
  }
  ~SystemArgs() {
    for (VARIANT &v : values_) VariantClear(&v);
  }
  SystemArgs(const SystemArgs &) = delete;
  SystemArgs &operator=(const SystemArgs &) = delete;
  VARIANT *operator[](size_t i) { return &values_[i]; }

 private:
  std::vector<VARIANT> values_;
};

// Raises for a failed call of a system member, with the server's description when it gave one.
void CheckSystem(HRESULT hr, Dispatch *iface) { CheckStatus(am::NoteSystemFailure(iface, hr), iface); }

// A member taking N VARIANTs by reference, then `extra` out arguments of type Out.
template <typename... Out, size_t... I>
HRESULT CallWith(IUnknown *raw, int slot, SystemArgs &v, std::index_sequence<I...>, Out... out) {
  using Fn = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, decltype(I, (VARIANT *)nullptr)..., Out...);
  return Member<Fn>(raw, slot)(raw, v[I]..., out...);
}

// The members' widest signature takes eleven VARIANTs.
constexpr size_t kMaxArgs = 11;

template <size_t N>
HRESULT CallN(IUnknown *raw, int slot, SystemArgs &v) {
  return CallWith(raw, slot, v, std::make_index_sequence<N>{});
}
template <size_t N>
HRESULT CallForObjectN(IUnknown *raw, int slot, SystemArgs &v, IDispatch **object) {
  return CallWith(raw, slot, v, std::make_index_sequence<N>{}, object);
}

template <size_t... N>
constexpr auto CallTable(std::index_sequence<N...>) {
  return std::array<HRESULT (*)(IUnknown *, int, SystemArgs &), sizeof...(N)>{&CallN<N>...};
}
template <size_t... N>
constexpr auto CallForObjectTable(std::index_sequence<N...>) {
  return std::array<HRESULT (*)(IUnknown *, int, SystemArgs &, IDispatch **), sizeof...(N)>{&CallForObjectN<N>...};
}
constexpr auto kCalls = CallTable(std::make_index_sequence<kMaxArgs + 1>{});
constexpr auto kCallsForObject = CallForObjectTable(std::make_index_sequence<kMaxArgs + 1>{});

}  // namespace

bool SystemCall(Dispatch *iface, int slot, Variant *const *args, size_t count) {
  IUnknown *raw = am::SystemInterface(iface);
  if (raw == nullptr) return false;
  if (count > kMaxArgs) throw EOleSysError(am::StatusText(am::kTypeMismatch), am::kTypeMismatch);
  SystemArgs v(args, count);
  CheckSystem(kCalls[count](raw, slot, v), iface);
  return true;
}

bool SystemReadObject(Dispatch *iface, int slot, Ref<Dispatch> &object) {
  IUnknown *raw = am::SystemInterface(iface);
  if (raw == nullptr) return false;
  using Get = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, IDispatch **);
  IDispatch *out = nullptr;
  CheckSystem(Member<Get>(raw, slot)(raw, &out), iface);
  if (out == nullptr) throw EOleSysError(am::StatusText(am::kInvalidPointer), am::kInvalidPointer);
  object = am::WrapSystemInterface(out);
  return true;
}

bool SystemReadText(Dispatch *iface, int slot, WideString &text) {
  IUnknown *raw = am::SystemInterface(iface);
  if (raw == nullptr) return false;
  using Get = HRESULT(STDMETHODCALLTYPE *)(IUnknown *, BSTR *);
  BSTR value = nullptr;
  HRESULT hr = Member<Get>(raw, slot)(raw, &value);
  WideString out = value != nullptr ? WideString(reinterpret_cast<const char16_t *>(value), SysStringLen(value))
                                    : WideString();
  SysFreeString(value);
  CheckSystem(hr, iface);
  text = std::move(out);
  return true;
}

bool SystemCallForObject(Dispatch *iface, int slot, Variant *const *args, size_t count, Ref<Dispatch> &object) {
  IUnknown *raw = am::SystemInterface(iface);
  if (raw == nullptr) return false;
  if (count > kMaxArgs) throw EOleSysError(am::StatusText(am::kTypeMismatch), am::kTypeMismatch);
  SystemArgs v(args, count);
  IDispatch *out = nullptr;
  CheckSystem(kCallsForObject[count](raw, slot, v, &out), iface);
  object = am::WrapSystemInterface(out);
  return true;
}

}  // namespace qv::convert
