// The recording word processor: application, documents collection, document and connection point,
// each with the function table laid out at the word processor's slots.
#include "convert/recording_server.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "convert/convert.h"

namespace qv::testing {

namespace cv = qv::convert;

// Plays the part of a word processor's automation server. A client reaches an Application through
// the Factory or as the running object, asks it for Documents, and Open there hands back a
// Document. The calls land in static slot functions, which add a line of text to the server's
// calls, check the argument count and answer with what the script prescribes. The objects share
// one RecordingServer through a plain pointer, so it must outlive them all.
std::string Describe(const am::Variant &v) {
  char buf[32];
  switch (v.type) {
    case am::VarType::kEmpty: return "empty";
    case am::VarType::kI4: return "i4:" + std::to_string(v.int_value);
    case am::VarType::kBool: return "bool:" + std::to_string(v.bool_value);
    case am::VarType::kBstr: return "str:" + am::WideToAnsi(v.text);
    case am::VarType::kError:
      // The cast to unsigned prints the status as its bit pattern, so a negative int_value comes
      // out as eight hex digits, as in "err:80020004".
      std::snprintf(buf, sizeof buf, "err:%08X", static_cast<uint32_t>(v.int_value));
      return buf;
    case am::VarType::kDispatch:
    case am::VarType::kUnknown: return "obj";
  }
  return "?";
}

namespace {

// Joins the arguments with ", " in the order given, so three of them may give "Close(bool:0,
// empty, empty)" and none gives "Close()". Every pointer in args is dereferenced and must not be
// null.
std::string Line(const char *member, am::Variant *const *args, size_t count) {
  std::string line = std::string(member) + "(";
  for (size_t i = 0; i < count; ++i) line += (i ? ", " : "") + Describe(*args[i]);
  return line + ")";
}

// Counts itself in the server's live objects.
template <typename Base>
class Counted : public Base {
 public:
  explicit Counted(RecordingServer *server) : server_(server) { ++server_->live_objects; }
  ~Counted() override { --server_->live_objects; }

 protected:
  RecordingServer *server_;
};

// The braces value-initialise the array, so a slot that a class does not fill is empty rather than
// holding a stray value.
template <size_t N>
struct Table {
  std::array<am::SlotFunction, N> slots{};
};

class Document final : public Counted<am::Dispatch> {
 public:
  using Counted::Counted;
  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    if (iid == am::kIidUnknown || iid == am::kIidDispatch) {
      AddRef();
      *out = static_cast<am::Dispatch *>(this);
      return am::kOk;
    }
    *out = nullptr;
    return am::kNoInterface;
  }
  am::FunctionTable Table() const override {
    // Built once and shared by all documents. It has to be static, because the returned
    // FunctionTable points into it. The array ends at kSlotSaveAs, so that must stay the highest
    // slot filled here.
    static const auto table = [] {
      ::qv::testing::Table<cv::kSlotSaveAs + 1> t;
      t.slots[cv::kSlotClose] = &Close;
      t.slots[cv::kSlotSaveAs] = &SaveAs;
      return t;
    }();
    return {table.slots.data(), table.slots.size()};
  }

 private:
  static am::HResult SaveAs(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *doc = static_cast<Document *>(self);
    // Recorded before the count is checked, so a call with the wrong number of arguments still
    // shows up in calls.
    doc->server_->calls.push_back(Line("SaveAs", args, count));
    if (count != 11) return am::kBadParamCount;
    const ServerScript &sc = doc->server_->script;
    // A scripted failure returns before anything is written, so a failed save leaves no page
    // behind.
    if (am::Failed(sc.save_status)) return doc->Fail(sc.save_status, sc.save_error);
    if (sc.save_writes && args[0]->type == am::VarType::kBstr) {
      const std::string page = am::WideToAnsi(args[0]->text);
      std::ofstream(page, std::ios::binary) << sc.page_text;
      if (!sc.picture_name.empty()) {
        // The picture goes into the page's folder: for "/tmp/x/page.html" slash is 6 and the first
        // 7 characters, "/tmp/x/", are kept. Without a separator npos + 1 wraps to 0, and the bare
        // picture name is used.
        const size_t slash = page.find_last_of("/\\");
        std::ofstream(page.substr(0, slash + 1) + sc.picture_name, std::ios::binary) << "picture";
      }
    }
    return am::kOk;
  }

  static am::HResult Close(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *doc = static_cast<Document *>(self);
    doc->server_->calls.push_back(Line("Close", args, count));
    if (count != 3) return am::kBadParamCount;
    const ServerScript &sc = doc->server_->script;
    if (am::Failed(sc.close_status)) return doc->Fail(sc.close_status, u"");
    return am::kOk;
  }
};

class Application;

class Documents final : public Counted<am::Dispatch> {
 public:
  using Counted::Counted;
  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    if (iid == am::kIidUnknown || iid == am::kIidDispatch) {
      AddRef();
      *out = static_cast<am::Dispatch *>(this);
      return am::kOk;
    }
    *out = nullptr;
    return am::kNoInterface;
  }
  am::FunctionTable Table() const override {
    static const auto table = [] {
      ::qv::testing::Table<cv::kSlotOpen + 1> t;
      t.slots[cv::kSlotOpen] = &Open;
      return t;
    }();
    return {table.slots.data(), table.slots.size()};
  }

 private:
  // Takes ten arguments and, as args[10], the place for the opened document. The count is checked
  // before recording here, because the line leaves out the result with count - 1, which would wrap
  // for a count of 0.
  static am::HResult Open(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *docs = static_cast<Documents *>(self);
    RecordingServer *s = docs->server_;
    if (count != 11) return am::kBadParamCount;
    s->calls.push_back(Line("Open", args, count - 1));
    // The caller must pass the result place in empty; anything else is refused after the call has
    // been recorded.
    if (args[10]->type != am::VarType::kEmpty) return am::kInvalidArgument;
    const std::string path = args[0]->type == am::VarType::kBstr ? am::WideToAnsi(args[0]->text) : "";
    const std::string &only = s->script.open_fails_for;
    // Compares the end of the path: with "a.doc" and the 8 characters of "C:\a.doc" the comparison
    // starts at 3. The length test comes first so that the subtraction cannot wrap for a shorter
    // path.
    const bool fails = only.empty() || (path.size() >= only.size() &&
                                        path.compare(path.size() - only.size(), only.size(), only) == 0);
    if (am::Failed(s->script.open_status) && fails)
      return docs->Fail(s->script.open_status, s->script.open_error);
    *args[10] = am::Variant::Object(am::Ref<am::Unknown>::Adopt(new Document(s)));
    return am::kOk;
  }
};

class Application final : public Counted<am::Dispatch>,
                          public am::ConnectionPointContainer,
                          public am::ConnectionPoint {
 public:
  using Counted::Counted;

  // One count for the three interfaces.
  uint32_t AddRef() override { return ++refs_; }
  // The count is copied first, since refs_ is gone once the object has deleted itself.
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    const ServerScript &sc = server_->script;
    *out = nullptr;
    // Each base has its own address within the object and out is untyped, so the pointer must be
    // cast to the very interface asked for. The script's flags can make the application deny its
    // own interface or its events.
    if (iid == am::kIidUnknown || iid == am::kIidDispatch ||
        (iid == cv::kIidWordApplication && sc.has_app_interface)) {
      *out = static_cast<am::Dispatch *>(this);
    } else if (iid == am::kIidConnectionPointContainer && sc.has_events) {
      *out = static_cast<am::ConnectionPointContainer *>(this);
    } else {
      return am::kNoInterface;
    }
    AddRef();
    return am::kOk;
  }

  am::FunctionTable Table() const override {
    static const auto table = [] {
      ::qv::testing::Table<cv::kSlotQuit + 1> t;
      t.slots[cv::kSlotDocuments] = &GetDocuments;
      t.slots[cv::kSlotActiveDocument] = &GetActiveDocument;
      t.slots[cv::kSlotVersion] = &GetVersion;
      t.slots[cv::kSlotQuit] = &Quit;
      return t;
    }();
    return {table.slots.data(), table.slots.size()};
  }

  am::HResult FindConnectionPoint(const am::Guid &iid, void **out) override {
    *out = nullptr;
    if (!(iid == cv::kIidWordApplicationEvents)) return am::kNoInterface;
    AddRef();
    *out = static_cast<am::ConnectionPoint *>(this);
    return am::kOk;
  }

  // Holds one sink at a time. The cookie is set and the sink stored before the startup event
  // fires, so the client's handler runs while its Advise call is still in progress.
  am::HResult Advise(am::Unknown *sink, uint32_t *cookie) override {
    if (server_->script.advise_fails) return am::kUnspecified;
    ++server_->advised;
    sink_ = am::Query<am::Dispatch>(sink, cv::kIidWordApplicationEvents);
    *cookie = 7;
    Fire(cv::kEventStartup);
    return am::kOk;
  }

  am::HResult Unadvise(uint32_t cookie) override {
    // After a successful Unadvise the sink is empty, so a second one with the same cookie ends
    // here and is not counted.
    if (cookie != 7 || !sink_) return am::kConnectNoConnection;
    ++server_->unadvised;
    sink_.Reset();
    return am::kOk;
  }

 private:
  // Without a sink nothing is sent or counted, so events_fired tells only of events passed to a
  // client.
  void Fire(int32_t dispid) {
    if (!sink_) return;
    ++server_->events_fired;
    sink_->Invoke(dispid, nullptr, 0);
  }

  // The single argument is the place for the result, which is why the recorded line shows none.
  // Each call makes a new collection.
  static am::HResult GetDocuments(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *app = static_cast<Application *>(self);
    app->server_->calls.push_back("Documents()");
    if (count != 1) return am::kBadParamCount;
    *args[0] = am::Variant::Object(am::Ref<am::Unknown>::Adopt(
        static_cast<am::Dispatch *>(new Documents(app->server_))));
    return am::kOk;
  }

  static am::HResult GetVersion(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *app = static_cast<Application *>(self);
    app->server_->calls.push_back("Version()");
    if (count != 1) return am::kBadParamCount;
    *args[0] = am::Variant::String(app->server_->script.version);
    return am::kOk;
  }

  // Makes a new Document on each call; it is not the object that an earlier Open returned.
  static am::HResult GetActiveDocument(am::Dispatch *self, am::Variant *const *args,
                                       size_t count) {
    auto *app = static_cast<Application *>(self);
    app->server_->calls.push_back("ActiveDocument()");
    if (count != 1) return am::kBadParamCount;
    *args[0] = am::Variant::Object(am::Ref<am::Unknown>::Adopt(
        static_cast<am::Dispatch *>(new Document(app->server_))));
    return am::kOk;
  }

  static am::HResult Quit(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *app = static_cast<Application *>(self);
    app->server_->calls.push_back(Line("Quit", args, count));
    if (count != 3) return am::kBadParamCount;
    // The quit event goes out before the scripted status is looked at, so the client hears of it
    // even when Quit then fails.
    app->Fire(cv::kEventQuit);
    const ServerScript &sc = app->server_->script;
    if (am::Failed(sc.quit_status)) return app->Fail(sc.quit_status, sc.quit_error);
    return am::kOk;
  }

  am::Ref<am::Dispatch> sink_;
  // Starts at one for the creator, whose reference Ref::Adopt takes over; adding another there
  // would keep the object alive for good.
  uint32_t refs_ = 1;
};

class Factory final : public Counted<am::ClassFactory> {
 public:
  using Counted::Counted;
  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    *out = nullptr;
    if (!(iid == am::kIidUnknown || iid == am::kIidClassFactory)) return am::kNoInterface;
    AddRef();
    *out = static_cast<am::ClassFactory *>(this);
    return am::kOk;
  }
  am::HResult CreateInstance(const am::Guid &iid, void **out) override {
    *out = nullptr;
    // Counts every attempt, failed or not. With two entries in create_failures, attempts 0 and 1
    // return them and the third creates an application.
    size_t attempt = static_cast<size_t>(server_->create_attempts++);
    if (attempt < server_->script.create_failures.size())
      return server_->script.create_failures[attempt];
    auto app = am::Ref<am::Dispatch>::Adopt(new Application(server_));
    // The local reference is dropped on return, so an application that refuses iid is destroyed at
    // once, while an accepted one lives on through the caller's reference.
    return app->QueryInterface(iid, out);
  }
};

}  // namespace

RecordingServer::RecordingServer(ServerScript s) : script(std::move(s)) {}

// Registered objects point back at this server, so they are revoked while its members still exist.
RecordingServer::~RecordingServer() {
  for (uint32_t c : class_cookies_) am::RevokeClassObject(c);
  for (uint32_t c : running_cookies_) am::RevokeActiveObject(c);
}

// The factory is itself Counted, so it adds to live_objects for as long as it is alive.
void RecordingServer::RegisterClass() {
  auto factory = am::Ref<am::ClassFactory>::Adopt(new Factory(this));
  class_cookies_.push_back(am::RegisterClassObject(cv::kClassWordApplication, factory.Get()));
}

void RecordingServer::RegisterRunning() {
  auto app = am::Ref<am::Dispatch>::Adopt(new Application(this));
  running_cookies_.push_back(am::RegisterActiveObject(cv::kClassWordApplication, app.Get()));
}

}  // namespace qv::testing
