// The bodies of the three exported chores, callable from inside the process (the command-line
// host runs them directly). They raise what the exported functions catch at the C boundary.
#ifndef QV_LIBRARY_LIBRARY_H
#define QV_LIBRARY_LIBRARY_H

#include <string>

namespace qv::zip {
class TZipComponent;
}

namespace qv::library {

// Rewrites the BMP at path as an 8-bit, 256-colour bitmap (octree palette, serpentine
// Floyd-Steinberg). Raises on any failure; the file is then left as it was.
void RunColor8(const std::string &path);

// Extracts the entries of archive that match spec into dest. Most failures are reported to the
// user through the dialog presenter; drive errors and engine-load failures raise.
void RunUnzip(const std::string &archive, const std::string &dest, const std::string &spec);
// Unzip's steps on a component the caller made (and may have given handlers): set the archive,
// the destination, the specification and the options, then load, extract and unload. Raises
// what Unzip lets pass.
void UnzipWith(zip::TZipComponent &component, const std::string &archive, const std::string &dest,
               const std::string &spec);

// Converts the document at doc to HTML at out through the word processor. Never raises: a
// failure ends in one error message box.
void RunHtml(const std::string &doc, const std::string &out);

// Load-time and unload-time steps, in dependency order. The shared library's constructor and
// destructor run them; a host that links the subsystems statically calls them itself.
void Initialize();
void Finalize();

}  // namespace qv::library

#endif  // QV_LIBRARY_LIBRARY_H
