// The office as the word processor's automation server: the application, its documents
// collection and a document, laid out at the word processor's slots, and the class factory the
// module hands out. Each object answers failures with a status and the office's own text.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "convert/convert.h"
#include "convert/office/conversion_lock.h"
#include "convert/office/office_process.h"
#include "convert/office/office_session.h"

#ifndef QV_OFFICE_PROGRAM_DIR
#define QV_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace qv::office {
namespace {

namespace cv = qv::convert;

// The bound on starting the office and on each call to it.
constexpr std::chrono::milliseconds kBound = std::chrono::seconds(60);
// The bound on waiting for the conversions before this one: a few calls' worth.
constexpr std::chrono::milliseconds kLockBound = std::chrono::minutes(5);
// This system's pipe: an office that accepts on it is the running word processor.
constexpr const char *kSystemPipe = "qvoffice";

// Save formats and the office's export filters for them.
constexpr int32_t kFormatHtml = 8;
constexpr int32_t kFormatHtmlVersion8 = 100;
constexpr int32_t kFormatFilteredHtml = 10;
constexpr char16_t kFilterHtml[] = u"HTML (StarWriter)";
constexpr char16_t kFilterXhtml[] = u"XHTML Writer File";

// Open takes ten arguments and the document (out); SaveAs eleven; Quit and Close three.
constexpr size_t kOpenArgs = 11;
constexpr size_t kSaveAsArgs = 11;
constexpr size_t kQuitArgs = 3;
constexpr size_t kCloseArgs = 3;

// A private office's pipe: named after the process, with a random part that nobody else can
// know in advance to create the socket first.
std::string NewPipeName() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random name for the office's pipe");
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = std::string(kSystemPipe) + "-" + std::to_string(getpid()) + "-";
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 0xF]);
  }
  return name;
}

// A path as the office takes it: an absolute file URL. A relative path is taken from the
// caller's working directory, not the office's.
bool PathUrl(const am::Variant &v, std::string &url) {
  if (v.type != am::VarType::kBstr) return false;
  std::string path = cv::WideToFileName(v.text);
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    path = std::string(cwd) + "/" + path;
  }
  url = FileUrl(path);
  return true;
}

// Runs a member's body, turning what it raises into a status with a description.
template <typename F>
am::HResult Guard(am::Dispatch *self, F &&body) {
  try {
    return body();
  } catch (const OfficeError &e) {
    return self->Fail(e.status, e.description);
  } catch (const std::bad_alloc &) {
    return am::kOutOfMemory;
  } catch (const std::exception &e) {
    return self->Fail(am::kUnspecified, am::AnsiToWide(e.what()));
  }
}

template <typename T>
am::HResult QueryDispatch(T *self, const am::Guid &iid, void **out, bool application) {
  *out = nullptr;
  if (iid == am::kIidUnknown || iid == am::kIidDispatch ||
      (application && iid == cv::kIidWordApplication)) {
    self->AddRef();
    *out = static_cast<am::Dispatch *>(self);
    return am::kOk;
  }
  return am::kNoInterface;
}

class Application final : public am::Dispatch {
 public:
  Application(std::unique_ptr<ConversionLock> lock, std::unique_ptr<OfficeSession> session)
      : lock_(std::move(lock)), session_(std::move(session)) {}

  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    return QueryDispatch(this, iid, out, true);
  }
  am::FunctionTable Table() const override;

  OfficeSession &Session() { return *session_; }
  int active_document = -1;  // the document the last Open returned

 private:
  ~Application() override {
    session_.reset();  // ends an office started for this object, before the lock goes
  }

  std::unique_ptr<ConversionLock> lock_;
  std::unique_ptr<OfficeSession> session_;
};

class Document final : public am::Dispatch {
 public:
  Document(am::Ref<Application> app, int handle) : app_(std::move(app)), handle_(handle) {}
  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    return QueryDispatch(this, iid, out, false);
  }
  am::FunctionTable Table() const override {
    static const auto table = [] {
      std::array<am::SlotFunction, cv::kSlotSaveAs + 1> t{};
      t[cv::kSlotClose] = &Close;
      t[cv::kSlotSaveAs] = &SaveAs;
      return t;
    }();
    return {table.data(), table.size()};
  }

 private:
  static am::HResult SaveAs(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *doc = static_cast<Document *>(self);
    return Guard(self, [&] {
      if (count != kSaveAsArgs) return am::kBadParamCount;
      std::string url;
      if (!PathUrl(*args[0], url)) return self->Fail(am::kTypeMismatch, u"The file name is not a text.");
      const am::Variant &format = *args[1];
      const char16_t *filter = nullptr;
      if (format.type == am::VarType::kI4) {
        if (format.int_value == kFormatHtml || format.int_value == kFormatHtmlVersion8)
          filter = kFilterHtml;
        else if (format.int_value == kFormatFilteredHtml)
          filter = kFilterXhtml;
      }
      if (filter == nullptr)
        return self->Fail(am::kInvalidArgument, u"This save format is not supported.");
      // The office would create missing folders on the way to the file; a conversion writes
      // only into a folder that exists.
      std::string path = cv::WideToFileName(args[0]->text);
      size_t slash = path.rfind('/');
      std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
      struct stat st;
      if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return self->Fail(am::kDispException,
                          u"The folder of the output file does not exist: " + am::AnsiToWide(folder));
      doc->app_->Session().Store(doc->handle_, url, filter);
      return am::kOk;
    });
  }

  // The three arguments (whether to save changes, the format, routing) are taken and left to the
  // office: the document was opened read-only and is closed without saving.
  static am::HResult Close(am::Dispatch *self, am::Variant *const *, size_t count) {
    auto *doc = static_cast<Document *>(self);
    return Guard(self, [&] {
      if (count != kCloseArgs) return am::kBadParamCount;
      Application &app = *doc->app_;
      if (app.active_document == doc->handle_) app.active_document = -1;
      app.Session().Close(doc->handle_);
      return am::kOk;
    });
  }

  am::Ref<Application> app_;
  int handle_;
};

class Documents final : public am::Dispatch {
 public:
  explicit Documents(am::Ref<Application> app) : app_(std::move(app)) {}
  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    return QueryDispatch(this, iid, out, false);
  }
  am::FunctionTable Table() const override {
    static const auto table = [] {
      std::array<am::SlotFunction, cv::kSlotOpen + 1> t{};
      t[cv::kSlotOpen] = &Open;
      return t;
    }();
    return {table.data(), table.size()};
  }

 private:
  static am::HResult Open(am::Dispatch *self, am::Variant *const *args, size_t count) {
    auto *docs = static_cast<Documents *>(self);
    return Guard(self, [&] {
      if (count != kOpenArgs) return am::kBadParamCount;
      std::string url;
      if (!PathUrl(*args[0], url)) return self->Fail(am::kTypeMismatch, u"The file name is not a text.");
      Application &app = *docs->app_;
      int handle = app.Session().Load(url);
      app.active_document = handle;
      *args[kOpenArgs - 1] = am::Variant::Object(
          am::Ref<am::Unknown>::Adopt(static_cast<am::Dispatch *>(new Document(docs->app_, handle))));
      return am::kOk;
    });
  }

  am::Ref<Application> app_;
};

am::HResult GetDocuments(am::Dispatch *self, am::Variant *const *args, size_t count) {
  if (count != 1) return am::kBadParamCount;
  auto app = am::Ref<Application>::Share(static_cast<Application *>(self));
  *args[0] = am::Variant::Object(
      am::Ref<am::Unknown>::Adopt(static_cast<am::Dispatch *>(new Documents(app))));
  return am::kOk;
}

am::HResult GetActiveDocument(am::Dispatch *self, am::Variant *const *args, size_t count) {
  if (count != 1) return am::kBadParamCount;
  auto app = am::Ref<Application>::Share(static_cast<Application *>(self));
  if (app->active_document < 0) return self->Fail(am::kDispException, u"No document is open.");
  *args[0] = am::Variant::Object(am::Ref<am::Unknown>::Adopt(
      static_cast<am::Dispatch *>(new Document(app, app->active_document))));
  return am::kOk;
}

am::HResult GetVersion(am::Dispatch *self, am::Variant *const *args, size_t count) {
  if (count != 1) return am::kBadParamCount;
  auto *app = static_cast<Application *>(self);
  return Guard(self, [&] {
    *args[0] = am::Variant::String(app->Session().Version());
    return am::kOk;
  });
}

am::HResult Quit(am::Dispatch *self, am::Variant *const *, size_t count) {
  if (count != kQuitArgs) return am::kBadParamCount;
  auto *app = static_cast<Application *>(self);
  return Guard(self, [&] {
    app->Session().Quit();
    return am::kOk;
  });
}

am::FunctionTable Application::Table() const {
  static const auto table = [] {
    std::array<am::SlotFunction, cv::kSlotQuit + 1> t{};
    t[cv::kSlotDocuments] = &GetDocuments;
    t[cv::kSlotActiveDocument] = &GetActiveDocument;
    t[cv::kSlotVersion] = &GetVersion;
    t[cv::kSlotQuit] = &office::Quit;
    return t;
  }();
  return {table.data(), table.size()};
}

// Makes new instances (a private office each) and finds the running one (an office on this
// system's pipe). One factory per request, so that its error information is the caller's own.
class Factory final : public am::ClassFactory, public am::RunningObjectSource {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  am::HResult QueryInterface(const am::Guid &iid, void **out) override {
    *out = nullptr;
    if (iid == am::kIidUnknown || iid == am::kIidClassFactory)
      *out = static_cast<am::ClassFactory *>(this);
    else if (iid == am::kIidRunningObjectSource)
      *out = static_cast<am::RunningObjectSource *>(this);
    else
      return am::kNoInterface;
    AddRef();
    return am::kOk;
  }

  am::HResult CreateInstance(const am::Guid &iid, void **out) override {
    *out = nullptr;
    try {
      auto lock = std::make_unique<ConversionLock>(kLockBound);
      auto session = std::make_unique<OfficeSession>(QV_OFFICE_PROGRAM_DIR, kBound);
      session->StartNew(NewPipeName());
      auto app = am::Ref<Application>::Adopt(new Application(std::move(lock), std::move(session)));
      return app->QueryInterface(iid, out);
    } catch (const OfficeError &e) {
      return Fail(e.status, e.description);
    } catch (const std::bad_alloc &) {
      return am::kOutOfMemory;
    } catch (const std::exception &e) {
      return Fail(am::kServerExecFailure, am::AnsiToWide(e.what()));
    }
  }

  am::HResult GetRunning(void **out) override {
    *out = nullptr;
    try {
      auto lock = std::make_unique<ConversionLock>(kLockBound);
      auto session = std::make_unique<OfficeSession>(QV_OFFICE_PROGRAM_DIR, kBound);
      if (!session->Attach(kSystemPipe)) return am::kOperationUnavailable;
      auto app = am::Ref<Application>::Adopt(new Application(std::move(lock), std::move(session)));
      return app->QueryInterface(am::kIidUnknown, out);
    } catch (const std::exception &) {
      return am::kOperationUnavailable;
    }
  }

 private:
  ~Factory() override = default;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace
}  // namespace qv::office

// The module's entry point: the class factory of the word processor's class.
extern "C" __attribute__((visibility("default"))) qv::platform::automation::HResult
QvGetClassObject(const qv::platform::automation::Guid *clsid,
                 const qv::platform::automation::Guid *iid, void **out) {
  namespace am = qv::platform::automation;
  if (out == nullptr || clsid == nullptr || iid == nullptr) return am::kInvalidPointer;
  *out = nullptr;
  if (!(*clsid == qv::convert::kClassWordApplication)) return am::kClassNotRegistered;
  auto factory = am::Ref<qv::office::Factory>::Adopt(new (std::nothrow) qv::office::Factory);
  if (!factory) return am::kOutOfMemory;
  return factory->QueryInterface(*iid, out);
}
