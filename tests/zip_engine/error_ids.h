// How the engine tests read a zip error's message number and show flag.
#ifndef QV_TESTS_ZIP_ENGINE_ERROR_IDS_H
#define QV_TESTS_ZIP_ENGINE_ERROR_IDS_H

#include "zip/core/zip_error.h"

namespace qv::test {

inline int ErrorId(const Exception &e) {
  auto *z = dynamic_cast<const zip::EZipError *>(&e);
  return z != nullptr ? z->MessageId : -1;
}
inline bool ShowsToUser(const Exception &e) {
  auto *z = dynamic_cast<const zip::EZipError *>(&e);
  return z != nullptr && z->ShowToUser;
}

}  // namespace qv::test

#endif
