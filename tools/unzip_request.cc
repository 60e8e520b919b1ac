// The unzip command's command line.
#include "unzip_request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "password_file.h"
#include "system.h"
#include "terminal.h"
#include "unzip_report.h"

namespace qv::tools {

namespace {
Policy ParsePolicy(const std::string &value) {
  if (value == "always") return Policy::kAlways;
  if (value == "never") return Policy::kNever;
  if (value == "newer") return Policy::kNewer;
  if (value == "freshen") return Policy::kFreshen;
  throw UsageError{"unknown overwrite policy '" + Escaped(value) + "' (always, never, newer or freshen)"};
}
}  // namespace

bool ReadRequest(const Invocation &invocation, UnzipRequest &r) {
  r.policy = ParsePolicy(invocation.Value("overwrite", "always"));
  r.test = invocation.Has("test");
  r.pipe = invocation.Has("pipe");
  if (r.test && r.pipe) throw UsageError{"-t and -p cannot go together"};
  r.have_dest = invocation.Has("dest");
  r.dest = invocation.Value("dest", ".");
  if (r.have_dest) {
    if (r.dest.empty()) throw UsageError{"the destination (-d) is empty"};
    if (IsNonDirectory(r.dest))
      throw UsageError{"the destination " + Quoted(r.dest) + " exists and is not a directory"};
  }
  r.archive = invocation.operands[0];
  r.patterns.assign(invocation.operands.begin() + 1, invocation.operands.end());
  r.excludes = invocation.Values("exclude");
  for (const std::string &p : r.patterns)
    if (p.empty()) throw UsageError{"empty pattern"};
  for (const std::string &p : r.excludes)
    if (p.empty()) throw UsageError{"empty pattern after -x"};
  r.have_password_file = invocation.Has("password-file");
  const std::string password_file = invocation.Value("password-file");
  if (r.have_password_file && !ReadPasswordFile(password_file, r.file_password)) {
    const int error = errno;
    std::fprintf(stderr, "quorvane unzip: cannot read password file %s%s\n", Quoted(password_file).c_str(),
                 error != 0 ? (std::string(": ") + std::strerror(error)).c_str() : ": no line end within 4096 bytes");
    return false;
  }
  return true;
}

}  // namespace qv::tools
