// The document conversion: the automation-server wrappers of the word processor and the export of
// a document to HTML through them.
//
// The wrappers follow the platform's automation-server pattern: a TAutomationServer connects to a
// class (a running object first, or a new instance, as ConnectKind says), subscribes to the
// class's event interface and holds its default interface; TWordServer adds the word processor's
// members, each called by its slot with its arguments passed by reference. Every failure status
// raises EOleException with the server's description, or EOleSysError with the system's text
// when the server gave none. A wrapper is used by one thread at a time.
#ifndef QV_CONVERT_CONVERT_H
#define QV_CONVERT_CONVERT_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation.h"

namespace qv::convert {

namespace automation = qv::platform::automation;
using automation::Dispatch;
using automation::Guid;
using automation::HResult;
using automation::Ref;
using automation::Unknown;
using automation::Variant;
using automation::WideString;

// Identifiers fixed by the word processor's type library.
extern const Guid kClassWordApplication;      // the application object's class
extern const Guid kIidWordApplication;        // its default interface
extern const Guid kIidWordApplicationEvents;  // its event interface

// Slots of the members used, counting the seven of the base automation interface.
inline constexpr int kSlotDocuments = 11;       // application: documents collection (out)
inline constexpr int kSlotActiveDocument = 13;  // application: active document (out)
inline constexpr int kSlotVersion = 35;         // application: version text (out)
inline constexpr int kSlotQuit = 120;           // application: 3 arguments
inline constexpr int kSlotOpen = 15;            // documents: 10 arguments, then the document (out)
inline constexpr int kSlotClose = 167;          // document: 3 arguments
inline constexpr int kSlotSaveAs = 168;         // document: 11 arguments

// Event identifiers of the application event interface.
inline constexpr int32_t kEventStartup = 1;
inline constexpr int32_t kEventQuit = 2;
inline constexpr int32_t kEventDocumentChange = 3;

// Raises for a failed status of a call on iface (see the file comment); does nothing on success.
void CheckStatus(HResult hr, Dispatch *iface = nullptr);

enum class ConnectKind {
  ckRunningOrNew,     // the running object if there is one, else a new instance
  ckNewInstance,      // always a new instance
  ckRunningInstance,  // only the running object
};

class TAutomationServer {
 public:
  TAutomationServer(const TAutomationServer &) = delete;
  TAutomationServer &operator=(const TAutomationServer &) = delete;
  // Disconnects: unsubscribes from the events and releases the interface; never quits.
  virtual ~TAutomationServer();

  ConnectKind connect_kind = ConnectKind::ckRunningOrNew;
  bool auto_connect = false;  // recorded for the platform's pattern; no member acts on it here
  bool auto_quit = false;

  // Connects when not connected: raises when no object can be had or it lacks the default
  // interface ("Interface not supported"). The event subscription's failures are ignored.
  void Connect();
  void Disconnect();
  bool Connected() const { return static_cast<bool>(default_interface_); }

 protected:
  struct ServerData {
    Guid class_id;
    Guid interface_id;
    Guid event_iid;
  };
  TAutomationServer();
  virtual const ServerData &Data() const = 0;
  // An event that arrived through the subscription.
  virtual void InvokeEvent(int32_t dispid) = 0;
  // The default interface, connecting first when there is none.
  Dispatch *DefaultInterface();

 private:
  class EventSink;
  Ref<Unknown> GetServer();
  void ConnectEvents(Unknown *object);
  void DisconnectEvents();

  Ref<Dispatch> default_interface_;
  Ref<automation::ConnectionPoint> events_connection_;
  Ref<EventSink> events_sink_;
  uint32_t events_cookie_ = 0;
};

class TWordServer : public TAutomationServer {
 public:
  TWordServer() = default;
  ~TWordServer() override = default;

  // Application members. Each connects first when not connected.
  Ref<Dispatch> Documents();
  WideString Version();
  Ref<Dispatch> ActiveDocument();
  void Quit(Variant &save_changes, Variant &original_format, Variant &route_document);

  // Application events; none is assigned by the export.
  std::function<void()> on_startup;
  std::function<void()> on_quit;
  std::function<void()> on_document_change;

 protected:
  const ServerData &Data() const override;
  void InvokeEvent(int32_t dispid) override;
};

// Members of the documents collection and of a document, as the generated wrapper declares them.
Ref<Dispatch> DocumentsOpen(Dispatch *documents, Variant &file_name, Variant &confirm_conversions,
                            Variant &read_only, Variant &add_to_recent_files,
                            Variant &password_document, Variant &password_template,
                            Variant &revert, Variant &write_password_document,
                            Variant &write_password_template, Variant &format);
void DocumentSaveAs(Dispatch *document, Variant &file_name, Variant &file_format,
                    Variant &lock_comments, Variant &password, Variant &add_to_recent_files,
                    Variant &write_password, Variant &read_only_recommended,
                    Variant &embed_true_type_fonts, Variant &save_native_picture_format,
                    Variant &save_forms_data, Variant &save_as_aoce_letter);
void DocumentClose(Dispatch *document, Variant &save_changes, Variant &original_format,
                   Variant &route_document);

// The text of the message box that reports a failed export.
std::string ExportFailureText(const std::string &message);

// A failed export: the class name of the exception that ended it and the message box's text.
struct ExportFailure {
  std::string class_name;
  std::string text;
};

// Has the word processor open doc_path and save it as HTML at out_path: connect, open, choose
// the format by version, save, quit. Never raises from the conversion itself: any failure ends in
// one error message box (caption "Error", one OK button) through the dialog presenter, and the
// function returns false, after filling *failure when it is given. Only making the two path
// values can raise (memory).
bool ExportDocumentToHtml(const WideString &doc_path, const WideString &out_path,
                          ExportFailure *failure = nullptr);

// A file name as an automation string and back. On POSIX every byte is kept: a name that is not
// valid UTF-8 comes back as the same bytes (a byte outside a valid sequence travels as a lone
// surrogate, U+DC00 + the byte). On Windows the names go through the ANSI code page.
WideString FileNameToWide(std::string_view name);
std::string WideToFileName(std::u16string_view wide);

// Checks the two paths of an export before the word processor is reached: the document must be a
// regular file that can be opened, the output a file that can be created or replaced in a folder
// that exists and is not the document itself (by any name or link). Raises EFOpenError or
// EFCreateError with the platform's file messages. On Windows the word processor checks them.
void CheckExportPaths(const std::string &doc, const std::string &out);

// The owner and group of an output that exists before the conversion, so that the file the word
// processor writes in its place gets them back where the process may give them (the superuser's
// conversion would otherwise leave the user's file to the superuser). Nothing on Windows.
struct OutputOwner {
  bool known = false;
  unsigned long uid = 0, gid = 0;
  unsigned mode = 0;  // the permission bits, which a file written anew in its place gets back
};
OutputOwner RememberOutputOwner(const std::string &out);
void RestoreOutputOwner(const std::string &out, const OutputOwner &owner);

// ExportDocumentToHtml on two file names: the names become automation strings as
// FileNameToWide makes them, and a failed CheckExportPaths ends in the same message box, before
// any word processor is connected.
bool ExportFileToHtml(const std::string &doc, const std::string &out,
                      ExportFailure *failure = nullptr);

// Many documents through one word processor. Each Convert runs the export's steps for one
// document (the paths checked, open, the format by version, save the active document) and then
// closes the document it opened instead of quitting: the word processor is connected once, at
// the first document, and quit once, by Finish. The word processor saves into a folder of its
// own beside the output, and what it wrote (the page and any pictures it links) is then moved
// into place, the page last: an existing output is replaced whole or not at all, and a failed
// conversion leaves nothing behind. A failure ends in the export's one message box. When the
// word processor stopped answering or went away during a document, it is let go (an office
// started for the batch is ended) and the next document connects anew; when it cannot be
// connected for two documents in a row, that failure is told again for each later document
// without another try.
// One thread at a time.
class HtmlBatch {
 public:
  HtmlBatch();
  HtmlBatch(const HtmlBatch &) = delete;
  HtmlBatch &operator=(const HtmlBatch &) = delete;
  // Finish when it was not called; its failure is dropped.
  ~HtmlBatch();

  bool Convert(const std::string &doc, const std::string &out, ExportFailure *failure = nullptr);
  // Quits the word processor when one is connected; false (one message box) when Quit failed.
  bool Finish(ExportFailure *failure = nullptr);

 private:
  bool Unreachable(ExportFailure *failure);
  // Quits the word processor when one is connected, dropping what that raises, and frees it.
  void LetGo();

  static constexpr int kConnectTries = 2;

  std::unique_ptr<TWordServer> word_;
  int connect_failures_ = 0;  // in a row
  std::string connect_failure_class_, connect_failure_message_;
};

// The office server module's file name; it sits beside the system's code.
inline constexpr const char *kOfficeModuleName = "libqvoffice.so";

// Registers the office server module of module_dir under the word processor's class, with a
// source of its running instance, when both the module and the office are installed.
// Idempotent; returns whether the office server is registered.
bool RegisterOfficeServer(const std::string &module_dir);

}  // namespace qv::convert

#endif  // QV_CONVERT_CONVERT_H
