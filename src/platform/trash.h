// The recycle bin: the freedesktop.org trash of the user ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash, with its files/ and info/NAME.trashinfo).
#ifndef QV_PLATFORM_TRASH_H
#define QV_PLATFORM_TRASH_H

#include <string>

namespace qv::platform {

// The user's trash directory, without a trailing "/"; empty when neither $XDG_DATA_HOME nor
// $HOME is set.
std::string TrashDirectory();

// Deletes the file `path` (a system path) silently, as the shell's delete operation does:
// to the trash when `allow_undo`, else for good. A file that cannot go to the trash (no trash
// directory can be made, or the trash is on another file system) is deleted for good. Returns 0
// on success, otherwise a non-zero system error code; a failure leaves the file where it was
// and no stray trash-information file behind.
int ShellDeleteFile(const std::string &path, bool allow_undo);

}  // namespace qv::platform

#endif  // QV_PLATFORM_TRASH_H
