// The automation-server wrapper: locating or creating the server, the event subscription and the
// failure statuses turned into exceptions.
#include "convert/convert.h"
#include "platform/exceptions.h"

namespace qv::convert {

namespace am = qv::platform::automation;

void CheckStatus(HResult hr, Dispatch *iface) {
  if (am::Succeeded(hr)) return;
  WideString description = iface != nullptr ? iface->TakeErrorInfo() : WideString();
  if (!description.empty()) throw EOleException(am::WideToAnsi(description), hr);
  throw EOleSysError(am::StatusText(hr), hr);
}

// Receives the server's events and hands them to the wrapper. It holds no reference to the
// wrapper: the wrapper unsubscribes before it goes away, and a late event finds it detached.
class TAutomationServer::EventSink final : public Dispatch {
 public:
  EventSink(TAutomationServer *server, const Guid &event_iid)
      : server_(server), event_iid_(event_iid) {}

  void Detach() { server_ = nullptr; }

  HResult QueryInterface(const Guid &iid, void **out) override {
    if (iid == am::kIidUnknown || iid == am::kIidDispatch || iid == event_iid_) {
      AddRef();
      *out = static_cast<Dispatch *>(this);
      return am::kOk;
    }
    *out = nullptr;
    return am::kNoInterface;
  }
  am::FunctionTable Table() const override { return {}; }
  HResult Invoke(int32_t dispid, Variant *const *, size_t) override {
    if (server_ != nullptr) server_->InvokeEvent(dispid);
    return am::kOk;
  }

 private:
  TAutomationServer *server_;
  Guid event_iid_;
};

TAutomationServer::TAutomationServer() = default;
TAutomationServer::~TAutomationServer() { Disconnect(); }

Ref<Unknown> TAutomationServer::GetServer() {
  const Guid &clsid = Data().class_id;
  Ref<Unknown> object;
  switch (connect_kind) {
    case ConnectKind::ckRunningInstance:
      CheckStatus(am::GetActiveObject(clsid, object.Out()));
      return object;
    case ConnectKind::ckRunningOrNew:
      // Any failure to find a running object falls through to a new instance.
      if (am::GetActiveObject(clsid, object.Out()) == am::kOk && object) return object;
      object.Reset();
      [[fallthrough]];
    case ConnectKind::ckNewInstance: {
      WideString description;
      HResult hr = am::CreateInstance(clsid, am::kIidUnknown, object.Out(), &description);
      if (am::Failed(hr) && !description.empty())
        throw EOleException(am::WideToAnsi(description), hr);
      CheckStatus(hr);
      if (!object) throw EOleSysError(am::StatusText(am::kNoInterface), am::kNoInterface);
      return object;
    }
  }
  throw EOleSysError(am::StatusText(am::kUnexpected), am::kUnexpected);
}

void TAutomationServer::ConnectEvents(Unknown *object) {
  // Best effort, as the platform's interface-connect does: a server without events, or one that
  // refuses the subscription, is used all the same.
  Ref<am::ConnectionPointContainer> container =
      am::Query<am::ConnectionPointContainer>(object, am::kIidConnectionPointContainer);
  if (!container) return;
  Ref<am::ConnectionPoint> point;
  if (am::Failed(container->FindConnectionPoint(Data().event_iid, point.Out())) || !point) return;
  Ref<EventSink> sink = Ref<EventSink>::Adopt(new EventSink(this, Data().event_iid));
  uint32_t cookie = 0;
  if (am::Failed(point->Advise(static_cast<Dispatch *>(sink.Get()), &cookie))) return;
  events_connection_ = std::move(point);
  events_sink_ = std::move(sink);
  events_cookie_ = cookie;
}

void TAutomationServer::DisconnectEvents() {
  if (!events_connection_) return;
  events_connection_->Unadvise(events_cookie_);
  events_connection_.Reset();
  events_cookie_ = 0;
  // A server that keeps the sink past Unadvise reaches nothing with a late event.
  events_sink_->Detach();
  events_sink_.Reset();
}

void TAutomationServer::Connect() {
  if (default_interface_) return;
  Ref<Unknown> object = GetServer();
  ConnectEvents(object.Get());
  Ref<Dispatch> iface = am::Query<Dispatch>(object.Get(), Data().interface_id);
  if (!iface) {
    DisconnectEvents();
    throw EIntfCastError("Interface not supported");
  }
  default_interface_ = std::move(iface);
}

void TAutomationServer::Disconnect() {
  DisconnectEvents();
  default_interface_.Reset();
}

Dispatch *TAutomationServer::DefaultInterface() {
  if (!default_interface_) Connect();
  return default_interface_.Get();
}

}  // namespace qv::convert
