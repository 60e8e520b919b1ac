// A stand-in word processor that records every call it receives, for the export's tests. It is
// registered under the word processor's class as a class object (a new instance per connect)
// and, when asked, as the running object. Each member's arguments are recorded as text.
#ifndef QV_TESTS_CONVERT_RECORDING_SERVER_H
#define QV_TESTS_CONVERT_RECORDING_SERVER_H

#include <string>
#include <vector>

#include "platform/automation.h"

namespace qv::testing {

namespace am = qv::platform::automation;

struct ServerScript {
  std::u16string version = u"9.0";
  am::HResult open_status = am::kOk;
  std::u16string open_error;  // the description the failing Open gives, if any
  // When not empty, only the Open of a path ending in this text fails (with open_status).
  std::string open_fails_for;
  am::HResult save_status = am::kOk;
  std::u16string save_error;
  // A successful SaveAs writes this text at its path, as the word processor writes the page.
  bool save_writes = false;
  std::string page_text = "<html>page</html>";
  std::string picture_name;  // when not empty, a file of that name is written beside the page
  am::HResult close_status = am::kOk;
  am::HResult quit_status = am::kOk;
  std::u16string quit_error;
  bool has_app_interface = true;
  bool has_events = true;
  bool advise_fails = false;
  // Statuses of successive instance creations; once used up, creation succeeds.
  std::vector<am::HResult> create_failures;
};

// "Documents()", "Open(str:C:\\a.doc, err:80020004, ..., bool:0, ...)", "Version()", ...
class RecordingServer {
 public:
  explicit RecordingServer(ServerScript script = {});
  ~RecordingServer();  // revokes what it registered

  void RegisterClass();    // as the class object that makes new instances
  void RegisterRunning();  // one instance as the running object

  ServerScript script;
  std::vector<std::string> calls;
  int create_attempts = 0;
  int advised = 0;
  int unadvised = 0;
  int events_fired = 0;
  int live_objects = 0;  // instances, collections, documents and connection points alive

 private:
  std::vector<uint32_t> class_cookies_;
  std::vector<uint32_t> running_cookies_;
};

// Text form of a variant: "str:...", "err:XXXXXXXX", "bool:0", "i4:8", "empty", "obj".
std::string Describe(const am::Variant &v);

}  // namespace qv::testing

#endif  // QV_TESTS_CONVERT_RECORDING_SERVER_H
