// The unzip command's command line: what it asks for, checked before anything is read or written.
#ifndef QV_TOOLS_UNZIP_REQUEST_H
#define QV_TOOLS_UNZIP_REQUEST_H

#include <string>
#include <vector>

#include "command.h"

namespace qv::tools {

// What to do with a file that exists already (--overwrite).
enum class Policy { kAlways, kNever, kNewer, kFreshen };

// What the command line asks for, checked before anything is read or written.
struct UnzipRequest {
  Policy policy = Policy::kAlways;
  bool test = false;
  bool pipe = false;
  bool have_dest = false;
  std::string dest;
  std::string archive;
  std::vector<std::string> patterns;
  std::vector<std::string> excludes;
  bool have_password_file = false;
  std::string file_password;
};

// Throws UsageError for a bad command line; false, told on standard error, when the password
// file cannot be read.
bool ReadRequest(const Invocation &invocation, UnzipRequest &request);

}  // namespace qv::tools

#endif  // QV_TOOLS_UNZIP_REQUEST_H
