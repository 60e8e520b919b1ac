// The office calls, over the office's own remote protocol. The connection is made by hand
// (connector, then bridge) so that a watchdog can close it under a call that hangs.
#include "convert/office/office_session.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/DocumentEvent.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "convert/office/office_pipe.h"
#include "convert/office/office_process.h"

namespace qv::office {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

OUString Ou(const std::string &utf8) {
  return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}
// The office's UTF-16 unit is a 16-bit integer type of its own outside its own build.
static_assert(sizeof(sal_Unicode) == sizeof(char16_t));
OUString Ou(const std::u16string &s) {
  return OUString(reinterpret_cast<const sal_Unicode *>(s.data()), static_cast<sal_Int32>(s.size()));
}
std::u16string Wide(const OUString &s) {
  return std::u16string(reinterpret_cast<const char16_t *>(s.getStr()),
                        static_cast<size_t>(s.getLength()));
}

std::u16string Seconds(std::chrono::milliseconds bound) {
  return am::AnsiToWide(std::to_string(bound.count() / 1000));
}

css::beans::PropertyValue Property(const char *name, const css::uno::Any &value) {
  css::beans::PropertyValue p;
  p.Name = OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

template <size_t N>
css::uno::Sequence<css::beans::PropertyValue> Props(const css::beans::PropertyValue (&p)[N]) {
  return css::uno::Sequence<css::beans::PropertyValue>(p, static_cast<sal_Int32>(N));
}

// The in-process side of the remote protocol, set up once per process. It must read the office's
// own fundamental settings: without them the first call into a remote object fails.
Reference<css::uno::XComponentContext> LocalContext(const std::string &program_dir) {
  static std::mutex mutex;
  static Reference<css::uno::XComponentContext> *context = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (context == nullptr) {
    try {
      rtl::Bootstrap::setIniFilename(Ou(FileUrl(program_dir + "/fundamentalrc")));
      context = new Reference<css::uno::XComponentContext>(
          cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception &e) {
      throw OfficeError(am::kServerExecFailure, u"The office runtime could not be set up: " +
                                                    Wide(e.Message));
    } catch (const cppu::BootstrapException &e) {
      throw OfficeError(am::kServerExecFailure, u"The office runtime could not be set up: " +
                                                    Wide(e.getMessage()));
    }
  }
  return *context;
}

// Locks the controllers of the document being loaded at url as soon as its (hidden) view exists,
// before the office gets to lay it out while idle. Nobody sees the view of a conversion, and
// saving needs no layout, so the locked document saves the same; the layout of a long document
// would otherwise hold up the save for longer than the load and the save together take.
class LayoutLock final : public cppu::WeakImplHelper1<css::document::XDocumentEventListener> {
 public:
  explicit LayoutLock(OUString url) : url_(std::move(url)) {}

  void SAL_CALL documentEventOccured(const css::document::DocumentEvent &event) override {
    if (locked_ || event.EventName != "OnViewCreated") return;
    Reference<css::frame::XModel> model(event.Source, UNO_QUERY);
    if (!model.is() || model->getURL() != url_) return;  // another document of a shared office
    model->lockControllers();
    locked_ = true;
  }
  void SAL_CALL disposing(const css::lang::EventObject &) override {}

 private:
  const OUString url_;
  std::atomic<bool> locked_{false};
};

// Listens to the office's document events for the life of one load.
class LoadWatch {
 public:
  LoadWatch(const Reference<css::uno::XComponentContext> &remote, const OUString &url) {
    try {
      broadcaster_.set(css::frame::theGlobalEventBroadcaster::get(remote), UNO_QUERY_THROW);
      listener_ = new LayoutLock(url);
      broadcaster_->addDocumentEventListener(listener_);
    } catch (const css::uno::RuntimeException &) {
      // Without it the document still converts, only slower.
      broadcaster_.clear();
    }
  }
  ~LoadWatch() {
    if (!broadcaster_.is()) return;
    try {
      broadcaster_->removeDocumentEventListener(listener_);
    } catch (const css::uno::RuntimeException &) {
      // The office went away; so did its list of listeners.
    }
  }
  LoadWatch(const LoadWatch &) = delete;
  LoadWatch &operator=(const LoadWatch &) = delete;

 private:
  Reference<css::document::XDocumentEventBroadcaster> broadcaster_;
  Reference<css::document::XDocumentEventListener> listener_;
};

}  // namespace

// How often the watchdog looks whether the office still works.
constexpr std::chrono::milliseconds kLook = std::chrono::seconds(1);

struct OfficeSession::Impl {
  std::string program_dir;
  std::chrono::milliseconds bound;
  Reference<css::connection::XConnection> connection;
  Reference<css::bridge::XBridge> bridge;
  Reference<css::uno::XComponentContext> remote;
  Reference<css::frame::XDesktop2> desktop;
  std::vector<Reference<css::lang::XComponent>> documents;
  std::unique_ptr<OfficeProcess> process;  // an office started here
  bool quit = false;
  std::u16string version;  // the office's, once read
  bool version_known = false;

  // The watchdog: one thread for the session's life, armed around each call.
  std::mutex mutex;
  std::condition_variable wake;
  bool armed = false;
  bool stopping = false;
  bool timed_out = false;
  std::chrono::steady_clock::time_point deadline;
  long long cpu_time = -1;  // the office's processor time when last looked at
  int found_pid = 0;        // the process of an office found running, when known
  std::thread watchdog;

  Impl(std::string dir, std::chrono::milliseconds b) : program_dir(std::move(dir)), bound(b) {
    watchdog = std::thread([this] { Watch(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    watchdog.join();
  }

  // Whether the office's work can be seen: one started here, or one found running whose
  // process the pipe told. Called with the mutex held.
  bool Watched() const { return process != nullptr || found_pid > 0; }
  long long OfficeCpuTime() const {
    return process ? process->CpuTime() : OfficeProcess::CpuTimeOf(found_pid);
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      if (!armed) {
        wake.wait(lock);
        continue;
      }
      // An office started here is looked at every second: while it uses processor time it
      // works on the call (a long document), and the bound counts from when it last did.
      auto now = std::chrono::steady_clock::now();
      auto wake_at = Watched() ? std::min(deadline, now + kLook) : deadline;
      if (wake.wait_until(lock, wake_at) != std::cv_status::timeout || !armed) continue;
      now = std::chrono::steady_clock::now();
      if (Watched()) {
        long long cpu = OfficeCpuTime();
        if (cpu >= 0 && cpu != cpu_time) {
          cpu_time = cpu;
          deadline = now + bound;
        }
      }
      if (now < deadline) continue;
      timed_out = true;
      armed = false;
      // Ends the call in progress: the pending request fails as the connection goes.
      if (process) process->Kill();
      Reference<css::connection::XConnection> c = connection;
      lock.unlock();
      if (c.is()) {
        try {
          c->close();
        } catch (const css::uno::Exception &) {
          // The connection is gone either way.
        }
      }
      lock.lock();
    }
  }

  void Arm() {
    std::lock_guard<std::mutex> lock(mutex);
    deadline = std::chrono::steady_clock::now() + bound;
    cpu_time = OfficeCpuTime();
    armed = true;
    timed_out = false;
    wake.notify_all();
  }

  bool Disarm() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = false;
    return timed_out;
  }

  [[noreturn]] void TimedOut() {
    Drop();
    throw OfficeError(am::kCallTimeout,
                      u"The office did not answer within " + Seconds(bound) + u" seconds.");
  }

  // Runs one office call under the bound; office exceptions become OfficeError with the
  // office's own text.
  template <typename F>
  auto Bounded(F &&f) -> decltype(f()) {
    if (quit || !desktop.is())
      throw OfficeError(am::kDisconnected, u"");
    Arm();
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        if (Disarm()) TimedOut();
      } else {
        auto r = f();
        if (Disarm()) TimedOut();
        return r;
      }
    } catch (const css::lang::DisposedException &) {
      // The connection went under the call: the office ended (it crashed on the document, or
      // was ended from outside). Nothing more can be asked of it.
      if (Disarm()) TimedOut();
      Drop();
      throw OfficeError(am::kDisconnected, u"The office ended during the call.");
    } catch (const css::uno::Exception &e) {
      if (Disarm()) TimedOut();
      throw OfficeError(am::kDispException, Wide(e.Message));
    }
  }

  void Connect(const std::string &pipe_name) {
    Reference<css::uno::XComponentContext> local = LocalContext(program_dir);
    Reference<css::connection::XConnector> connector = css::connection::Connector::create(local);
    Reference<css::connection::XConnection> c = connector->connect(Ou("pipe,name=" + pipe_name));
    {
      std::lock_guard<std::mutex> lock(mutex);
      connection = c;
    }
    Reference<css::bridge::XBridgeFactory2> factory = css::bridge::BridgeFactory::create(local);
    bridge = factory->createBridge(OUString(), "urp", c, nullptr);
    remote.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
    desktop = css::frame::Desktop::create(remote);
  }

  // Closes a document the office opened for us, under the bound.
  void CloseDocument(const Reference<css::lang::XComponent> &doc) {
    Bounded([&] {
      Reference<css::util::XCloseable> closeable(doc, UNO_QUERY);
      if (closeable.is())
        closeable->close(true);
      else
        doc->dispose();
    });
  }

  // Gives up the connection without asking the office anything.
  void Drop() {
    documents.clear();
    desktop.clear();
    remote.clear();
    Reference<css::lang::XComponent> b(bridge, UNO_QUERY);
    bridge.clear();
    if (b.is()) {
      try {
        b->dispose();
      } catch (const css::uno::Exception &) {
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    connection.clear();
  }
};

OfficeSession::OfficeSession(std::string program_dir, std::chrono::milliseconds bound)
    : impl_(std::make_unique<Impl>(std::move(program_dir), bound)) {}

OfficeSession::~OfficeSession() {
  impl_->Drop();
  if (impl_->process) impl_->process->End();
}

bool OfficeSession::Attach(const std::string &pipe_name) {
  Impl &s = *impl_;
  // Another user's listener would be handed our documents, or hold every call to the bound.
  int pid = 0;
  if (PeerOf(pipe_name, &pid) != PipePeer::kOurs) return false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.found_pid = pid;
  }
  s.Arm();
  try {
    s.Connect(pipe_name);
  } catch (const css::connection::NoConnectException &) {
    s.Disarm();
    s.Drop();
    return false;
  } catch (const css::uno::Exception &e) {
    if (s.Disarm()) s.TimedOut();
    s.Drop();
    throw OfficeError(am::kServerExecFailure, Wide(e.Message));
  }
  if (s.Disarm()) s.TimedOut();
  return true;
}

void OfficeSession::StartNew(const std::string &pipe_name) {
  Impl &s = *impl_;
  auto process = std::make_unique<OfficeProcess>();
  try {
    process->Start(s.program_dir, pipe_name);
  } catch (const std::runtime_error &e) {
    throw OfficeError(am::kServerExecFailure, am::AnsiToWide(e.what()));
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.process = std::move(process);
  }
  // Polls until the office accepts; it takes a fraction of a second with a seeded profile.
  auto deadline = std::chrono::steady_clock::now() + s.bound;
  while (true) {
    if (Attach(pipe_name)) {
      s.process->NoteSockets();
      return;
    }
    if (!s.process->Running() && !s.process->RestartIfAsked()) {
      int status = s.process->ExitStatus();
      s.process->End();
      throw OfficeError(am::kServerExecFailure,
                        u"The office ended before it accepted connections (status " +
                            am::AnsiToWide(std::to_string(status)) + u").");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      s.process->End();
      throw OfficeError(am::kServerExecFailure,
                        u"The office did not start within " + Seconds(s.bound) + u" seconds.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int OfficeSession::Load(const std::string &url) {
  Impl &s = *impl_;
  Reference<css::lang::XComponent> doc = s.Bounded([&] {
    const css::beans::PropertyValue props[] = {
        Property("Hidden", css::uno::Any(true)),
        Property("ReadOnly", css::uno::Any(true)),
        // A document's macros and links never run or reach out during a conversion.
        Property("MacroExecutionMode", css::uno::Any(sal_Int16(0))),
        Property("UpdateDocMode", css::uno::Any(sal_Int16(0))),
    };
    LoadWatch watch(s.remote, Ou(url));
    return s.desktop->loadComponentFromURL(Ou(url), "_blank", 0, Props(props));
  });
  // The office answers a file it cannot read as a document with no document and no exception.
  if (!doc.is()) throw OfficeError(am::kDispException, u"The document could not be opened.");
  s.documents.push_back(doc);
  return static_cast<int>(s.documents.size()) - 1;
}

std::u16string OfficeSession::Version() {
  Impl &s = *impl_;
  // An office's version does not change while it runs: a batch asks for it once.
  if (s.version_known && s.desktop.is()) return s.version;
  s.version = s.Bounded([&] {
    Reference<css::lang::XMultiServiceFactory> provider =
        css::configuration::theDefaultProvider::get(s.remote);
    css::beans::NamedValue path("nodepath", css::uno::Any(OUString("/org.openoffice.Setup/Product")));
    const css::uno::Any arg(path);
    css::uno::Sequence<css::uno::Any> args(&arg, 1);
    Reference<css::container::XNameAccess> access(
        provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                              args),
        UNO_QUERY_THROW);
    OUString version;
    access->getByName("ooSetupVersion") >>= version;
    return Wide(version);
  });
  s.version_known = true;
  return s.version;
}

void OfficeSession::Store(int doc, const std::string &url, const std::u16string &filter) {
  Impl &s = *impl_;
  if (doc < 0 || static_cast<size_t>(doc) >= s.documents.size() || !s.documents[doc].is())
    throw OfficeError(am::kDispException, u"The document is no longer open.");
  s.Bounded([&] {
    Reference<css::frame::XStorable> storable(s.documents[doc], UNO_QUERY_THROW);
    const css::beans::PropertyValue props[] = {
        Property("FilterName", css::uno::Any(Ou(filter))),
        Property("Overwrite", css::uno::Any(true)),
    };
    storable->storeToURL(Ou(url), Props(props));
  });
}

void OfficeSession::Close(int doc) {
  Impl &s = *impl_;
  if (doc < 0 || static_cast<size_t>(doc) >= s.documents.size() || !s.documents[doc].is())
    throw OfficeError(am::kDispException, u"The document is no longer open.");
  Reference<css::lang::XComponent> component = s.documents[doc];
  s.documents[doc].clear();
  s.CloseDocument(component);
}

void OfficeSession::Quit() {
  Impl &s = *impl_;
  if (s.quit) return;
  std::u16string failure;
  if (s.desktop.is()) {
    for (Reference<css::lang::XComponent> &doc : s.documents) {
      if (!doc.is()) continue;  // closed already
      try {
        s.CloseDocument(doc);
      } catch (const OfficeError &) {
        // Ending the office below closes what is left.
      }
    }
    s.documents.clear();
    // An office found running is the user's, with the user's documents: it keeps running, and
    // only what was opened here is closed. Ending it would also leave the next conversion to
    // attach to it while it goes down, and fail under the closing connection.
    // An office started here has saved and closed all it was given, and its profile is removed
    // with it: nothing it would do on its way out (storing its settings, closing its windows)
    // is wanted, so it is ended at once rather than asked to, which takes several times as long.
    if (s.process) s.process->Kill();
  }
  s.quit = true;
  s.Drop();
  if (s.process) {
    if (!s.process->WaitForExit(s.bound) && failure.empty())
      failure = u"The office did not end within " + Seconds(s.bound) + u" seconds.";
    s.process->End();
  }
  if (!failure.empty()) throw OfficeError(am::kCallTimeout, failure);
}

}  // namespace qv::office
