// What the unzip command tells on standard error.
#include "unzip_report.h"

#include "unzeng.h"

namespace qv::tools {

bool ConcernsArchive(int32_t code) {
  using namespace zip::reader_message;
  return code == kMsgSeekReadingZip || code == kMsgStructureWarning || code == kMsgGarbageAtEnd ||
         code == kMsgSeekInput || (code >= kMsgReadEndRecord && code <= kMsgReadArchiveComment) ||
         code == kMsgSpanMarker || code == kMsgNotValidZip;
}

const char *ChosenSkipReason(int type) {
  switch (type) {
    case UNZENG_SKIP_NOT_ON_DISK: return "no file of that name to freshen";
    case UNZENG_SKIP_NO_OVERWRITE: return "the file exists and is kept";
    case UNZENG_SKIP_NOT_NEWER: return "the file on disk is not older";
    default: return nullptr;
  }
}

const char *SkipReason(int type) {
  switch (type) {
    case UNZENG_SKIP_BAD_PASSWORD: return "wrong password";
    case UNZENG_SKIP_NO_PASSWORD: return "no password";
    case UNZENG_SKIP_UNKNOWN_METHOD: return "compression or encryption method not supported";
    case UNZENG_SKIP_UNSAFE_PATH: return "unsafe path refused";
    case UNZENG_SKIP_UNSAFE_LINK: return "link leading out of the destination refused";
    case UNZENG_SKIP_CRC_DISCARDED: return "CRC error, output discarded";
    case UNZENG_SKIP_DATA_ERROR: return "damaged data";
    case UNZENG_SKIP_WRITE_ERROR: return "the file could not be written";
    case UNZENG_SKIP_NO_MEMORY_BLOCK: return "too large for memory output";
    default: return "not extracted";
  }
}

}  // namespace qv::tools
