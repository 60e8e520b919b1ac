// Runs a clean-up when a scope is left, by return, by the end of the block or by an exception,
// so that an operation states its clean-up once instead of on every path.
#ifndef QV_ZIP_ARCHIVE_SCOPE_EXIT_H
#define QV_ZIP_ARCHIVE_SCOPE_EXIT_H

#include <exception>
#include <utility>

namespace qv::zip::detail {

// A clean-up that raises on an ordinary exit passes its exception on. One that raises while an
// exception is already leaving the scope is dropped: the first failure is the one reported.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F clean_up) : clean_up_(std::move(clean_up)), in_flight_(std::uncaught_exceptions()) {}
  ScopeExit(const ScopeExit &) = delete;
  ScopeExit &operator=(const ScopeExit &) = delete;
  ~ScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() == in_flight_) {
      clean_up_();
      return;
    }
    try {
      clean_up_();
    } catch (...) {
    }
  }

 private:
  F clean_up_;
  int in_flight_;
};

}  // namespace qv::zip::detail

#endif  // QV_ZIP_ARCHIVE_SCOPE_EXIT_H
