// A conversion's connection to an office: attaching to one that accepts on a pipe, or starting a
// private instance, and the few office calls the automation objects need. Every call is bounded:
// when the office does not answer in time, the connection is closed, an office started here is
// killed, and the call raises OfficeError with kCallTimeout. For an office started here the bound
// is on inactivity: a call lasts as long as the office keeps using processor time on it, and ends
// once the office has neither answered nor worked for the whole bound.
#ifndef QV_CONVERT_OFFICE_OFFICE_SESSION_H
#define QV_CONVERT_OFFICE_OFFICE_SESSION_H

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/automation.h"

namespace qv::office {

namespace am = qv::platform::automation;

// A failed office call: the status for the automation caller and the office's own text.
struct OfficeError : std::runtime_error {
  OfficeError(am::HResult s, std::u16string d)
      : std::runtime_error("office error"), status(s), description(std::move(d)) {}
  am::HResult status;
  std::u16string description;
};

class OfficeSession {
 public:
  OfficeSession(std::string program_dir, std::chrono::milliseconds bound);
  OfficeSession(const OfficeSession &) = delete;
  OfficeSession &operator=(const OfficeSession &) = delete;
  // Ends what Quit has not: the connection, and an office started here with its profile.
  ~OfficeSession();

  // Attaches to an office that accepts on pipe_name. False when none does, or when the pipe is
  // not this user's (another user's socket or listener); raises OfficeError for any other
  // failure.
  bool Attach(const std::string &pipe_name);
  // Starts a private instance and attaches to it.
  void StartNew(const std::string &pipe_name);

  // Loads the document at url hidden, read-only, with macros off; returns its handle.
  int Load(const std::string &url);
  // The office's version text ("7.4").
  std::u16string Version();
  // Stores document doc at url with the named export filter, replacing what is there.
  void Store(int doc, const std::string &url, const std::u16string &filter);
  // Closes document doc, opened by Load; its handle is not valid any more.
  void Close(int doc);
  // Closes the documents opened here; an office started here is then ended (waited for) and its
  // profile removed, one attached to is left running. Later calls raise.
  void Quit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::office

#endif  // QV_CONVERT_OFFICE_OFFICE_SESSION_H
