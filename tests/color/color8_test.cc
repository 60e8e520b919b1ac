// Color8 end to end on files: the result is 8-bit with a 256-entry table, 8-bit input is reduced
// again, and every failure leaves the file on disk as it was (or absent).
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "library/library.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "test_images.h"

namespace qv::library {
namespace {

namespace fs = std::filesystem;

class Color8File : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qv-color8-XXXXXX";
    dir_ = mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string &leaf) { return dir_ + "/" + leaf; }
  std::string dir_;
};

TEST_F(Color8File, Rewrites24BitAs8BitWith256Colours) {
  auto image = color::testing::MakeImage(31, 17, color::testing::Noise(31 * 17, 21));
  std::string path = Path("a.bmp");
  image->SaveToFile(path);
  RunColor8(path);
  platform::Bitmap b;
  b.LoadFromFile(path);
  EXPECT_EQ(b.Format(), platform::PixelFormat::k8Bit);
  EXPECT_EQ(b.Width(), 31);
  EXPECT_EQ(b.Height(), 17);
  EXPECT_EQ(b.ColorTable().size(), 256u);
  EXPECT_EQ(b.ColorsUsed(), 256u);

  // Once more: the 8-bit file is expanded to 24 bits and reduced again, to a stable result.
  std::vector<uint8_t> first = platform::ReadWholeFile(path);
  RunColor8(path);
  platform::Bitmap again;
  again.LoadFromFile(path);
  EXPECT_EQ(again.Format(), platform::PixelFormat::k8Bit);
  EXPECT_EQ(again.ColorTable().size(), 256u);
  EXPECT_EQ(platform::ReadWholeFile(path).size(), first.size());
}

TEST_F(Color8File, MissingPathRaisesAndCreatesNothing) {
  std::string path = Path("missing.bmp");
  EXPECT_THROW(RunColor8(path), EFOpenError);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Color8File, FailuresLeaveTheFileWhole) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated", [] {
         auto image = color::testing::MakeImage(8, 8, color::testing::Noise(64, 1));
         auto b = image->SaveToMemory();
         b.resize(b.size() - 10);
         return b;
       }()},
      {"empty image", [] {
         platform::Bitmap empty;
         empty.SetSize(0, 4, platform::PixelFormat::k24Bit);
         return empty.SaveToMemory();
       }()},
  };
  for (const Case &c : cases) {
    std::string path = Path(std::string(c.name) + ".bmp");
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(c.bytes.data()),
                                                   static_cast<std::streamsize>(c.bytes.size())); }
    EXPECT_THROW(RunColor8(path), qv::Exception) << c.name;
    EXPECT_EQ(platform::ReadWholeFile(path), c.bytes) << c.name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

#ifndef _WIN32
// Color8 from a thread of its own on a FIFO returns at once with the platform's "cannot open"
// error instead of waiting for a writer. Should it wait, the guard opens the FIFO's other end so the
// call (and the test) can end.
TEST_F(Color8File, AFifoIsRefusedAtOnce) {
  std::string fifo = Path("pipe.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  auto call = std::async(std::launch::async, [&] {
    try {
      RunColor8(fifo);
    } catch (const EFOpenError &e) {
      return e.Message();
    } catch (const qv::Exception &e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return std::string("no error");
  });
  if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    ADD_FAILURE() << "Color8 waited on a FIFO";
  }
  EXPECT_EQ(call.get(), "Cannot open file \"" + fifo + "\". Not a regular file");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
#endif

}  // namespace
}  // namespace qv::library
