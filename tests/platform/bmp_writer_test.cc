// BMP writing and the file layer: every format survives a save and a load unchanged, the
// header carries the bitmap's counts, and a file is replaced whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bmp_builder.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

uint32_t Field32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A test directory of its own, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/qv-bmp-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string &leaf) const { return path_ + "/" + leaf; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

Bitmap Sample(PixelFormat format) {
  Bitmap b;
  b.SetSize(5, 3, format);
  if (IsIndexed(format)) {
    std::vector<RgbQuad> table;
    for (int i = 0; i < (1 << BitsPerPixel(format)) && i < 7; ++i)
      table.push_back({uint8_t(i * 30), uint8_t(255 - i * 20), uint8_t(i * 7), 0});
    b.SetColorTable(table);
  }
  for (int y = 0; y < 3; ++y)
    for (size_t i = 0; i < b.Stride(); ++i) b.Row(y)[i] = static_cast<uint8_t>(y * 37 + i * 11);
  // Clear the padding and, for indexed formats, keep indices inside the table.
  size_t used = (5 * static_cast<size_t>(BitsPerPixel(format)) + 7) / 8;
  for (int y = 0; y < 3; ++y) {
    for (size_t i = used; i < b.Stride(); ++i) b.Row(y)[i] = 0;
    if (format == PixelFormat::k8Bit)
      for (size_t i = 0; i < used; ++i) b.Row(y)[i] %= 7;
    if (format == PixelFormat::k4Bit)
      for (size_t i = 0; i < used; ++i) b.Row(y)[i] &= 0x55;
  }
  return b;
}

TEST(BmpWriter, EveryFormatRoundTrips) {
  for (PixelFormat f : {PixelFormat::k1Bit, PixelFormat::k4Bit, PixelFormat::k8Bit, PixelFormat::k16Bit,
                        PixelFormat::k24Bit, PixelFormat::k32Bit}) {
    Bitmap b = Sample(f);
    Bitmap back;
    back.LoadFromMemory(b.SaveToMemory());
    EXPECT_EQ(back.Format(), f);
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(back.Masks(), b.Masks());
    if (IsIndexed(f)) {
      // A table shorter than the index range is written as it is, with its count.
      EXPECT_EQ(back.ColorTable(), b.ColorTable());
    }
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::vector<uint8_t>(back.Row(y), back.Row(y) + back.Stride()),
                std::vector<uint8_t>(b.Row(y), b.Row(y) + b.Stride()))
          << BitsPerPixel(f) << " bits, row " << y;
  }
}

TEST(BmpWriter, KeepsBitFieldsAndCounts) {
  // A 5-6-5 bitmap stays 5-6-5; an 8-bit table of 256 with 4 important colours keeps both counts.
  std::vector<uint8_t> bytes = testing::BuildBmp(
      {.width = 1, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0x20, 0, 0, 0}});
  Bitmap b;
  b.LoadFromMemory(bytes);
  Bitmap back;
  back.LoadFromMemory(b.SaveToMemory());
  EXPECT_EQ(back.Masks(), (ChannelMasks{0xF800, 0x07E0, 0x001F}));

  Bitmap indexed;
  indexed.SetSize(1, 1, PixelFormat::k8Bit);
  indexed.SetColorTable(std::vector<RgbQuad>(256));
  indexed.SetColorCounts(256, 4);
  std::vector<uint8_t> saved = indexed.SaveToMemory();
  EXPECT_EQ(Field32(saved, 10), 14u + 40u + 1024u);  // pixel offset
  EXPECT_EQ(Field32(saved, 22), 1u);                 // height positive: bottom-up
  EXPECT_EQ(Field32(saved, 46), 256u);               // colours used
  EXPECT_EQ(Field32(saved, 50), 4u);                 // important colours
  EXPECT_EQ(saved.size(), 14u + 40u + 1024u + 4u);
}

TEST(BmpWriter, ConvertsBetweenFormats) {
  Bitmap b;
  b.SetSize(2, 1, PixelFormat::k24Bit);
  uint8_t px[6] = {0, 0, 255, 255, 255, 255};  // red, white
  std::copy(px, px + 6, b.Row(0));
  b.SetPixelFormat(PixelFormat::k1Bit);  // nearest of black and white
  EXPECT_EQ(b.ColorTable().size(), 2u);
  EXPECT_EQ(b.Row(0)[0], 0x40);  // red is nearer black, white is white
  b.SetPixelFormat(PixelFormat::k16Bit);
  b.SetPixelFormat(PixelFormat::k24Bit);
  EXPECT_EQ(b.Row(0)[3], 255);
  EXPECT_EQ(b.Row(0)[0], 0);
}

TEST(FileReplace, ReplacesWholeAndKeepsPermissions) {
  TempDir dir;
  std::string target = dir / "image.bmp";
  { std::ofstream(target) << "old"; }
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  Bitmap b = Sample(PixelFormat::k8Bit);
  b.SaveToFile(target);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  Bitmap back;
  back.LoadFromFile(target);
  EXPECT_EQ(back.Format(), PixelFormat::k8Bit);
  // Nothing but the target is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplace, BackslashesAndLinks) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  std::string real = dir / "sub/real.bmp";
  { std::ofstream(real) << "old"; }
  fs::create_symlink(real, dir / "link.bmp");
  Sample(PixelFormat::k24Bit).SaveToFile(dir.path() + "\\link.bmp");
  EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
  Bitmap back;
  back.LoadFromFile(real);
  EXPECT_EQ(back.Width(), 5);
}

TEST(FileReplace, FailureLeavesNothingBehind) {
  TempDir dir;
  Bitmap b = Sample(PixelFormat::k24Bit);
  EXPECT_THROW(b.SaveToFile(dir / "missing/x.bmp"), EFCreateError);
  fs::create_directory(dir / "adir");
  EXPECT_THROW(b.SaveToFile(dir / "adir"), EFCreateError);
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// What a save onto path does in a child process, as user 65534 when the test runs as root (who
// may write any file) or as the caller otherwise: "saved", "no write" (EFCreateError, Cannot
// create file) or "other".
std::string SaveAsUnprivileged(const Bitmap &b, const std::string &path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const char *said = "other";
    if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
      try {
        b.SaveToFile(path);
        said = "saved";
      } catch (const EFCreateError &e) {
        if (e.Message() == "Cannot create file \"" + path + "\". Permission denied") said = "no write";
      } catch (...) {
      }
    }
    ssize_t n = write(pipe_fds[1], said, strlen(said));
    _exit(n > 0 ? 0 : 1);
  }
  close(pipe_fds[1]);
  char buf[32] = {};
  ssize_t n = read(pipe_fds[0], buf, sizeof buf - 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "nothing";
}

// A file the caller may not write is not replaced, in a folder anyone may write; a FIFO is
// never replaced (nor opened, so nothing waits). Both stay as they were.
TEST(FileReplace, RefusesFilesItMayNotWriteAndSpecialFiles) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  Bitmap b = Sample(PixelFormat::k8Bit);
  std::string locked = dir / "locked.bmp";
  { std::ofstream(locked) << "old"; }
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  EXPECT_EQ(SaveAsUnprivileged(b, locked), "no write");
  std::ifstream in(locked);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  struct stat st;
  ASSERT_EQ(stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  std::string fifo = dir / "pipe.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  try {
    b.SaveToFile(fifo);
    ADD_FAILURE() << "a FIFO was replaced";
  } catch (const EFCreateError &e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + fifo + "\". Not a regular file");
  }
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Root replacing another user's file keeps its owner and group with its mode.
TEST(FileReplace, KeepsOwnerAndGroupWhenItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  std::string target = dir / "theirs.bmp";
  { std::ofstream(target) << "old"; }
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  Sample(PixelFormat::k8Bit).SaveToFile(target);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_GT(st.st_size, 3);
}

// A save removes the temporaries earlier saves of the same file left when their process was
// killed, and nothing else: not a live process's, not another file's, not another user's, not a
// name of another form.
TEST(FileReplace, RemovesStaleTemporariesOfDeadProcesses) {
  TempDir dir;
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  std::string d = std::to_string(dead), live = std::to_string(getpid());
  struct Leftover {
    std::string name;
    bool removed;
    bool other_user = false;
  };
  std::vector<Leftover> leftovers = {
      {".image.bmp." + d + ".aB3xYz", true},
      {".image.bmp." + live + ".aB3xYz", false},
      {".image.bmp." + d + ".short", false},
      {".image.bmp.x" + d + ".aB3xYz", false},
      {".other.bmp." + d + ".aB3xYz", false},
      {"image.bmp." + d + ".aB3xYz", false},
  };
  if (geteuid() == 0) leftovers.push_back({".image.bmp." + d + ".qQ9wWw", false, true});
  for (const Leftover &l : leftovers) {
    { std::ofstream(dir / l.name) << "partial"; }
    if (l.other_user) {
      ASSERT_EQ(chown((dir / l.name).c_str(), 65534, 65534), 0);
    }
  }
  if (kill(dead, 0) == 0) GTEST_SKIP() << "the dead child's number was taken again";
  Sample(PixelFormat::k8Bit).SaveToFile(dir / "image.bmp");
  for (const Leftover &l : leftovers) EXPECT_EQ(!fs::exists(dir / l.name), l.removed) << l.name;
  EXPECT_TRUE(fs::exists(dir / "image.bmp"));
}

}  // namespace
}  // namespace qv::platform
