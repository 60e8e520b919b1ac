// The few calls of the operating system the commands make themselves (the rest goes through the
// platform layer): why a file cannot be read or made, folders, a small file read whole, the
// password prompt on the terminal. system_posix.cc and system_win32.cc hold the two forms; the
// reasons are the system's own words.
#ifndef QV_TOOLS_SYSTEM_H
#define QV_TOOLS_SYSTEM_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace qv::tools {

// True when path names an existing directory (a link counts as what it leads to).
bool IsDirectory(const std::string &path);
// True when something that is not a directory is at path.
bool IsNonDirectory(const std::string &path);

// Why path cannot be read as a file, or "" when it can. Only looks: a FIFO is not opened.
std::string WhyUnreadable(const std::string &path);
// The same, found by opening the file (without waiting on a FIFO or a device).
std::string OpenFailure(const std::string &path);
// Why a file cannot be made at path, or "" when nothing speaks against it.
std::string WhyUncreatable(const std::string &path);
// Makes each missing folder on the way to path in turn; the reason the first that cannot be
// made gives (a file in the way, no permission), or "" when path is a directory at the end.
std::string MakeDirectoryFailure(const std::string &path);

// A small regular file read whole. kTooLarge when it holds more than max_bytes; `why` is the
// system's reason for kCannotOpen and kCannotRead ("not a regular file" for a FIFO or a device,
// which is never waited on).
enum class SmallFile { kRead, kCannotOpen, kCannotRead, kTooLarge };
SmallFile ReadSmallFile(const std::string &path, std::size_t max_bytes, std::string &text, std::string &why);

// Data written to `stream` goes out byte for byte (no line-end translation on Windows).
void SetBinaryOutput(std::FILE *stream);

// Asks for one line on the terminal with echo off; the terminal's modes come back on every
// way out. A stop (Ctrl-C at the prompt) ends the wait. kNoTerminal when there is none: nothing
// waits then.
enum class Asked { kAnswered, kNoTerminal, kStopped };
Asked AskTerminal(const std::string &prompt, std::string &answer);

}  // namespace qv::tools

#endif  // QV_TOOLS_SYSTEM_H
