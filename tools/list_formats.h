// How quorvane list prints an archive's directory: the names, the long table (-l) and JSON
// (--json), each from the zip worker's entries as List left them.
#ifndef QV_TOOLS_LIST_FORMATS_H
#define QV_TOOLS_LIST_FORMATS_H

#include <cstdint>
#include <string>
#include <vector>

#include "zip/engine/worker.h"

namespace qv::tools {

// One entry's name a line, with "/" between its parts and control characters escaped.
void PrintNames(const zip::TZipWorker &w, std::string &out);
// The long listing: a header, one row an entry (sizes, method, time, encryption, name), a total
// row, then the archive's comment after an empty line.
void PrintLong(const zip::TZipWorker &w, std::string &out);
// The archive and its entries as one JSON document; messages are the numbered reports of the
// read, ok whether it succeeded.
void PrintJson(const zip::TZipWorker &w, const std::vector<int32_t> &messages, bool ok, std::string &out);

}  // namespace qv::tools

#endif  // QV_TOOLS_LIST_FORMATS_H
