// Registration of the office server module under the word processor's class, when the office
// is installed. The module itself is loaded only when an instance is asked for.
#include <sys/stat.h>

#include <mutex>

#include "convert/convert.h"

#ifndef QV_OFFICE_PROGRAM_DIR
#define QV_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace qv::convert {

namespace am = qv::platform::automation;

namespace {

bool IsRegularFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool RegisterOfficeServer(const std::string &module_dir) {
  static std::mutex mutex;
  static bool registered = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (registered) return true;
  std::string module = module_dir + "/" + kOfficeModuleName;
  if (!IsRegularFile(module) || !IsRegularFile(std::string(QV_OFFICE_PROGRAM_DIR) + "/soffice.bin"))
    return false;
  am::RegisterServerModule(kClassWordApplication, module);
  am::RegisterModuleRunningSource(kClassWordApplication);
  registered = true;
  return true;
}

}  // namespace qv::convert
