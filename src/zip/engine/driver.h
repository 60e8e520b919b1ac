// The worker's extraction: check the archive and its directory, join a multi-part archive into
// one temporary file, hold the unzip engine, fill the command record, run the engine, clean up.
#ifndef QV_ZIP_ENGINE_DRIVER_H
#define QV_ZIP_ENGINE_DRIVER_H

#include <cstdint>
#include <string>

#include "unzeng.h"

namespace qv::zip {

class TZipWorker;
class TZipStream;

// Extraction modes: to files, one entry into ZipStream, an archive in memory into ZipStream.
enum ExtractMode : int32_t { kExtractToFiles = 0, kExtractEntryToMemory = 1, kExtractFromMemory = 2 };

// Runs one extraction. The outcome is in ExtractedCount, ErrorCode and ErrorMessage; every
// failure is reported through the worker. Raises only the drive errors (11003, 11004) that
// reading the directory lets pass, and exceptions other than zip errors from loading the
// engine. On every exit the record and its strings are freed, a joined temporary archive is
// deleted, the operation's hold on the engine is dropped and ExtractInProgress is clear.
void Extract(TZipWorker &worker, int32_t mode, TZipStream *stream);

// Extract to files; returns the worker's ErrorCode afterwards (0: nothing was reported).
int32_t ExtractFiles(TZipWorker &worker);
// Holds the unzip engine for the explicit reason; returns its version, or 0 after reporting a
// zip error of the load. Other exceptions pass.
int32_t LoadUnzipEngine(TZipWorker &worker);
// Drops the explicit hold; returns the version while another reason holds it, else 0.
int32_t UnloadUnzipEngine(TZipWorker &worker);

// The strings a command record points to, owned for the length of one exec call.
struct CommandStrings {
  std::string archive;
  std::string password;
  std::string extract_dir;
};

// Fills the mode-independent fields of record (strings point into strings).
void BuildCommandRecord(TZipWorker &worker, UnzEngCommandRecord &record, CommandStrings &strings,
                        const std::string &archive_path, int32_t version);

}  // namespace qv::zip

#endif  // QV_ZIP_ENGINE_DRIVER_H
