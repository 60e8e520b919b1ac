// How the engine tests read a zip error's message number and show flag.
#ifndef QV_TESTS_ZIP_ENGINE_ERROR_IDS_H
#define QV_TESTS_ZIP_ENGINE_ERROR_IDS_H

#include "platform/exceptions.h"

namespace qv::test {

inline int ErrorId(const Exception &e) { return e.HelpContext(); }
inline bool ShowsToUser(const Exception &) { return true; }

}  // namespace qv::test

#endif
