// Construction and the small state operations of the archive reader.
#include "zip/archive/zip_reader.h"

#include <new>

#include "platform/path_strings.h"
#include "zip/archive/paths.h"
#include "zip/archive/reader_support.h"

namespace qv::zip {

namespace detail {
std::string DriveRootOf(const std::string &name) {
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2) + "\\";
#ifndef _WIN32
  // POSIX has no network names: "//tmp/a.zip" is the ordinary path /tmp/a.zip.
  if (!name.empty() && name[0] == '/') return "\\";
#endif
  // A network name \\server\share\...: the root is \\server\share\ . Delimiters are found by
  // character unit, so a double-byte character ending in 5C stays inside its name.
  if (name.size() >= 2 && platform::IsPathDelimiter(name[0]) && platform::IsPathDelimiter(name[1])) {
    std::size_t server_end = platform::NextPathDelimiter(name, 2);
    if (server_end != std::string::npos) {
      std::size_t share_end = platform::NextPathDelimiter(name, server_end + 1);
      std::string root = name.substr(0, share_end);
      return root + "\\";
    }
  }
  return "\\";
}

std::string Backslashes(const std::string &name) { return ConvertSlashes(name, false); }
bool FixedDrive(const std::string &root) { return IsFixedDrive(root); }
void RemoveExisting(const std::string &name, bool final) { RemoveFile(name, final); }
}  // namespace detail

TZipReader::TZipReader() = default;

// The open part and the joined file close with their owners.
TZipReader::~TZipReader() = default;

int32_t TZipReader::ReportFailure(int32_t unknown_message) {
  try {
    throw;
  } catch (const EZipError &e) {
    ReportException(e);
    return -7;
  } catch (const std::bad_alloc &) {
    ReportMessage(detail::kMsgNoMemory, "");
    return -8;
  } catch (const EOutOfMemory &) {
    ReportMessage(detail::kMsgNoMemory, "");
    return -8;
  } catch (const qv::Exception &e) {
    ReportMessage(unknown_message, e.Message());
    return -9;
  }
}

void TZipReader::ClearDirEntries() {
  while (!DirEntries.empty()) DirEntries.pop_back();
}

int32_t TZipReader::EntryCount() const {
  return ZipFileName.empty() ? 0 : static_cast<int32_t>(DirEntries.size());
}

void TZipReader::AssignZipFileName(const std::string &name) {
  ZipFileName = name;
  List();
}

void TZipReader::SwitchActive(bool value) {
  if (value == Active) return;
  Active = value;
  bool deferred = (DeferredActions & kDeferredList) != 0;
  // Emptied first, so that it is empty also when the read raises a drive error.
  DeferredActions = 0;
  if (value && deferred) List();
}

void TZipReader::ReadExact(void *buffer, std::uint32_t count, int32_t message_id) {
  if (reading_.part.Read(buffer, count) != static_cast<std::int64_t>(count))
    detail::Raise(message_id);
}

}  // namespace qv::zip
