// The lock that serialises conversions between processes.
#include "convert/office/conversion_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// A lock file another user made in the shared folder and holds does not keep this user's
// conversions waiting.
TEST(ConversionLock, AFileOfAnotherUserIsNotWaitedOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  char tmpl[] = "/tmp/qv-lock-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const char *old = std::getenv("TMPDIR");
  std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  const std::string path = dir + "/qvoffice-" + std::to_string(getuid()) + ".lock";
  int held = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fchown(held, 65534, 65534), 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // another open file: conflicts with our own lock too
  EXPECT_NO_THROW(qv::office::ConversionLock lock(std::chrono::milliseconds(100)));
  close(held);
  if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
