// The bodies of the three exported chores, callable from inside the process (the command-line
// host runs them directly). They raise what the exported functions catch at the C boundary.
#ifndef QV_LIBRARY_LIBRARY_H
#define QV_LIBRARY_LIBRARY_H

#include <memory>
#include <string>

namespace qv::zip {
class TZipComponent;
}
namespace qv::convert {
class HtmlBatch;
}

namespace qv::library {

// Rewrites the BMP at path as an 8-bit, 256-colour bitmap (octree palette, serpentine
// Floyd-Steinberg). Raises on any failure; the file is then left as it was.
void RunColor8(const std::string &path);

// The class QuorvaneLastError names when an Unzip call did not end well.
inline constexpr const char *kUnzipFailureClass = "EZipError";

// Extracts the entries of archive that match spec into dest. Most failures are reported to the
// user through the dialog presenter; drive errors and engine-load failures raise. Returns what
// the host is told besides: empty when no error was reported and every matching entry was
// extracted intact, otherwise "EZipError: " and the first error report, with " (N entries
// failed)" when entries failed (zip::ExtractOutcome::Summary).
std::string RunUnzip(const std::string &archive, const std::string &dest, const std::string &spec);
// Unzip's steps on a component the caller made (and may have given handlers): set the archive,
// the destination, the specification and the options, then load, extract and unload. Raises
// what Unzip lets pass; the component's Outcome() tells what went wrong. Calls from several
// threads run one after the other. A call made on the thread of a running call (from one of
// its handlers) does not wait: it runs at once, and the engine, which is busy, refuses it.
void UnzipWith(zip::TZipComponent &component, const std::string &archive, const std::string &dest,
               const std::string &spec);

// Converts the document at doc to HTML at out through the word processor. Never raises: a
// failure ends in one error message box. Returns empty on success, else the class of the
// failure that ended the conversion, ": " and the text of the message box. Not serialised with
// Unzip: it needs no engine.
std::string RunHtml(const std::string &doc, const std::string &out);

// RunHtml for many documents through one word processor (the command line's batch): each
// Convert converts one document as RunHtml does, with the word processor kept between documents
// and each document closed after its save; Finish quits it (destruction does when Finish was not
// called). Each returns what RunHtml returns. See convert::HtmlBatch.
class HtmlBatch {
 public:
  HtmlBatch();
  ~HtmlBatch();
  HtmlBatch(const HtmlBatch &) = delete;
  HtmlBatch &operator=(const HtmlBatch &) = delete;

  std::string Convert(const std::string &doc, const std::string &out);
  std::string Finish();

 private:
  std::unique_ptr<convert::HtmlBatch> batch_;
};

// The library's version, "MAJOR.MINOR.PATCH".
const char *Version();

// Load-time and unload-time steps, in dependency order. The shared library's constructor and
// destructor run them; a host that links the subsystems statically calls them itself.
void Initialize();
void Finalize();

}  // namespace qv::library

#endif  // QV_LIBRARY_LIBRARY_H
