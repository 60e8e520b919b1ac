// Shell deletion on Win32: the shell's own delete operation, silent, with the recycle bin when
// undo is allowed.
#include "platform/trash.h"

#include "platform/win32/system.h"
#include <shellapi.h>

#include <vector>

#include "platform/files.h"

namespace qv::platform {

// The recycle bin is the shell's; it has no directory of its own to show.
std::string TrashDirectory() { return {}; }

int ShellDeleteFile(const std::string &path, bool allow_undo) {
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  if (GetFileAttributesA(host.c_str()) == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  // The shell takes a list of names, each zero-terminated, ended by an empty one.
  std::vector<char> from(host.begin(), host.end());
  from.push_back('\0');
  from.push_back('\0');
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.data();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NO_UI;
  if (allow_undo) op.fFlags |= FOF_ALLOWUNDO;
  int result = SHFileOperationA(&op);
  if (result == 0 && op.fAnyOperationsAborted) result = ERROR_CANCELLED;
  // A file the shell could not recycle is deleted for good, as the operation promises.
  if (result != 0 && allow_undo && GetFileAttributesA(host.c_str()) != INVALID_FILE_ATTRIBUTES &&
      DeleteFileA(host.c_str()))
    result = 0;
  return result;
}

}  // namespace qv::platform
