// The message numbers the archive reader reports: in ErrorCode and OnMessage after List,
// ReadSpan and the part search, and as the MessageId of the drive errors List passes on. A
// caller that explains a failure further (a part that cannot be opened, an output that cannot
// be made) tells them apart by these names. The texts are the catalogue's (zip/core/messages.h).
#ifndef QV_ZIP_ARCHIVE_READER_MESSAGES_H
#define QV_ZIP_ARCHIVE_READER_MESSAGES_H

#include <cstdint>

namespace qv::zip::reader_message {

enum Msg : int32_t {
  kMsgCopying = 10105,
  kMsgNoMemory = 10103,
  kMsgSeekReadingZip = 10201,
  kMsgUnknownInList = 10202,
  kMsgStructureWarning = 10203,
  kMsgGarbageAtEnd = 10204,
  kMsgInputMissing = 11001,
  kMsgZipNotOpened = 11002,
  kMsgBadDrive = 11003,
  kMsgDriveUndefined = 11004,
  kMsgCanceled = 11007,
  kMsgSeekInput = 11008,
  kMsgCreateOutput = 11009,
  kMsgReadEndRecord = 11011,
  kMsgReadLocal = 11012,
  kMsgReadCentral = 11013,
  kMsgLocalSignature = 11014,
  kMsgCentralSignature = 11015,
  kMsgReadLocalName = 11016,
  kMsgReadCentralName = 11017,
  kMsgReadLocalExtra = 11018,
  kMsgReadCentralExtra = 11019,
  kMsgReadDescriptor = 11020,
  kMsgReadData = 11021,
  kMsgReadComment = 11022,
  kMsgReadArchiveComment = 11023,
  kMsgUnknownInJoin = 11024,
  kMsgUnattendedSpan = 11025,
  kMsgLocalNotFound = 11026,
  kMsgNoTempFile = 11027,
  kMsgWriteLocal = 11028,
  kMsgWriteCentral = 11029,
  kMsgWriteEndRecord = 11030,
  kMsgSpanMarker = 11031,
  kMsgInsertLastDisk = 11033,
  kMsgInsertDisk = 11034,
  kMsgInDrive = 11035,
  kMsgNotValidZip = 11036,
  kMsgLoadingDirectory = 11409,
  kMsgJoining = 11410,
  kMsgTraceGetNewDisk = 11602,
};

}  // namespace qv::zip::reader_message

#endif  // QV_ZIP_ARCHIVE_READER_MESSAGES_H
