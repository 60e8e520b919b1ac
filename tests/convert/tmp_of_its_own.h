// For the office tests that put something of their own on this system's pipe: a /tmp of the
// test's own, so that the conversions of other programs on the machine and the test's never meet.
#ifndef QV_TESTS_CONVERT_TMP_OF_ITS_OWN_H
#define QV_TESTS_CONVERT_TMP_OF_ITS_OWN_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>

// Runs body on a thread of its own that sees a /tmp of its own, where the office's pipes are
// made, with the test's folder still at its path: other conversions on the machine then neither
// use the office the test puts on this system's pipe nor stand in for it. Without the right to
// make one (not root), body sees the real /tmp. work is a folder directly in /tmp.
inline void WithTmpOfItsOwn(const std::string &work, const std::function<void()> &body) {
  // The library loads its office module from the build's output folder: when that is under
  // the machine's /tmp (a checkout there), a /tmp of the test's own would hide it, and the test
  // runs on the real /tmp, as it does without the right to make one.
  const char *out = std::getenv("QV_OUT");
  bool hidden = out != nullptr && std::string(out).rfind("/tmp/", 0) == 0;
  char tmpl[] = "/tmp/qv-office-tmp-XXXXXX";
  std::string dir = !hidden && mkdtemp(tmpl) != nullptr ? tmpl : "";
  std::string inner = dir + work.substr(work.rfind('/'));
  std::exception_ptr raised;
  std::thread([&] {
    // A mount namespace of this thread's own (it stops sharing the file system state).
    if (!dir.empty() && mkdir(inner.c_str(), 0700) == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(work.c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) == 0)
      mount(dir.c_str(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr);
    try {
      body();
    } catch (...) {
      raised = std::current_exception();  // raised again on the caller's thread
    }
  }).join();
  // What the offices left there (their pipes), once the test's folder is no longer in it.
  if (!dir.empty() && (rmdir(inner.c_str()) == 0 || errno == ENOENT))
    std::system(("rm -rf '" + dir + "'").c_str());  // a name of mkdtemp's making
  if (raised) std::rethrow_exception(raised);
}

#endif  // QV_TESTS_CONVERT_TMP_OF_ITS_OWN_H
