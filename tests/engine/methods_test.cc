// Compression methods and encryption, on archives made by zip, 7z, bsdtar and Python.
#include <gtest/gtest.h>

#include "harness.h"

namespace enginetest {
namespace {

const std::string kPython = "/usr/bin/python3";

struct ToolCase {
  const char *what;
  const char *command;  // run in a directory holding a.txt and sub/b.bin; writes out.zip
  const char *password;
};

class EngineMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    text_.reserve(300000);
    for (int i = 0; text_.size() < 300000; ++i) text_ += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    for (int i = 0; i < 70000; ++i) bin_ += static_cast<char>((i * 2654435761u) >> 24);
    WriteFile(s_.Path("in/a.txt"), text_);
    WriteFile(s_.Path("in/sub/b.bin"), bin_);
  }
  // Extracts out.zip into a fresh directory and checks both files.
  void ExpectBoth(const std::string &password, Recorder &rec, int32_t expected = 2) {
    Scratch out;
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.dest = out.dir.string();
    c.password = password;
    EXPECT_EQ(Exec(c, rec), expected);
    if (expected == 2) {
      EXPECT_TRUE(ReadFile(out.Path("a.txt")) == text_);
      EXPECT_TRUE(ReadFile(out.Path("sub/b.bin")) == bin_);
      for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) ADD_FAILURE() << m.text;
    }
  }
  Scratch s_;
  std::string text_, bin_;
};

TEST_F(EngineMethods, EveryMethodAndCipherFromRealTools) {
  const ToolCase cases[] = {
      {"zip deflate", "zip -q -D out.zip a.txt sub/b.bin", ""},
      {"zip bzip2", "zip -q -D -Z bzip2 out.zip a.txt sub/b.bin", ""},
      {"zip zip64 records", "zip -q -D -fz out.zip a.txt sub/b.bin", ""},
      {"zip traditional", "zip -q -D -P s3cret out.zip a.txt sub/b.bin", "s3cret"},
      {"7z deflate64-free deflate", "7z a -bd -tzip -mm=Deflate out.zip a.txt sub/b.bin", ""},
      {"7z bzip2", "7z a -bd -tzip -mm=BZip2 out.zip a.txt sub/b.bin", ""},
      {"7z lzma", "7z a -bd -tzip -mm=LZMA out.zip a.txt sub/b.bin", ""},
      {"7z aes128", "7z a -bd -tzip -mem=AES128 -ppw128 out.zip a.txt sub/b.bin", "pw128"},
      {"7z aes192", "7z a -bd -tzip -mem=AES192 -ppw192 out.zip a.txt sub/b.bin", "pw192"},
      {"7z aes256", "7z a -bd -tzip -mem=AES256 -ppw256 out.zip a.txt sub/b.bin", "pw256"},
      {"7z aes256 stored", "7z a -bd -tzip -mx=0 -mem=AES256 -ppw out.zip a.txt sub/b.bin", "pw"},
      {"7z zipcrypto", "7z a -bd -tzip -mem=ZipCrypto -ppw out.zip a.txt sub/b.bin", "pw"},
      {"bsdtar, data descriptors", "bsdtar --format zip -cf out.zip a.txt sub/b.bin", ""},
      {"python lzma", "/usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('out.zip','w',zipfile.ZIP_LZMA); z.write('a.txt'); z.write('sub/b.bin'); z.close()\"", ""},
      {"python xz", "xz -c a.txt > a.xz && xz -c sub/b.bin > b.xz", ""},
      {"python zstd", "zstd -q -c a.txt > a.xz && zstd -q -c sub/b.bin > b.xz", ""},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.what);
    fs::remove(s_.Path("in/out.zip"));
    ASSERT_EQ(Shell(s_.Path("in"), tc.command), 0);
    std::string what = tc.what;
    if (what == "python xz" || what == "python zstd") {
      // No common tool writes these methods into zip: wrap the streams ourselves.
      uint16_t method = what == "python xz" ? 95 : 93;
      RawEntry a, b;
      a.name = "a.txt";
      a.method = method;
      a.plain = text_;
      a.data = ReadFile(s_.Path("in/a.xz"));
      b.name = "sub/b.bin";
      b.method = method;
      b.plain = bin_;
      b.data = ReadFile(s_.Path("in/b.xz"));
      WriteFile(s_.Path("in/out.zip"), BuildZip({a, b}));
    }
    Recorder rec;
    ExpectBoth(tc.password, rec);
    EXPECT_TRUE(rec.Skips().empty());
    EXPECT_TRUE(rec.Of(UNZENG_ACT_PASSWORD).empty());
  }
}

TEST_F(EngineMethods, PasswordRules) {
  ASSERT_EQ(Shell(s_.Path("in"), "7z a -bd -tzip -mem=AES256 -pgood out.zip a.txt sub/b.bin"), 0);
  {  // Asked through the callback when the given one fails; the answer serves later entries.
    Recorder rec;
    rec.passwords = {"wrong", "good"};
    Scratch out;
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.dest = out.dir.string();
    c.password = "bad";
    c.password_requests = 3;
    EXPECT_EQ(Exec(c, rec), 2);
    EXPECT_EQ(rec.Of(UNZENG_ACT_PASSWORD).size(), 2u);
    EXPECT_EQ(rec.Of(UNZENG_ACT_PASSWORD)[0].arg2, 2u);  // requests left after this one
  }
  {  // PasswordReqCount 0: never asked; no password at all gives skip type "no password".
    Recorder rec;
    rec.passwords = {"good"};
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.test = true;
    c.password_requests = 0;
    EXPECT_EQ(Exec(c, rec), 0);
    EXPECT_TRUE(rec.Of(UNZENG_ACT_PASSWORD).empty());
    EXPECT_EQ(rec.Skips(), (std::vector<int>{UNZENG_SKIP_NO_PASSWORD, UNZENG_SKIP_NO_PASSWORD}));
  }
  {  // A wrong password skips with "bad password"; the count limits the questions per entry.
    Recorder rec;
    rec.passwords = {"x", "y", "z"};
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.test = true;
    c.password = "nope";
    c.password_requests = 1;
    EXPECT_EQ(Exec(c, rec), 0);
    EXPECT_EQ(rec.Of(UNZENG_ACT_PASSWORD).size(), 2u);
    EXPECT_EQ(rec.Skips(), (std::vector<int>{UNZENG_SKIP_BAD_PASSWORD, UNZENG_SKIP_BAD_PASSWORD}));
  }
  {  // No-to-all (ActionCode 0) stops the questions for the rest of the call.
    Recorder rec;
    rec.password_no_to_all = true;
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.test = true;
    c.password_requests = 5;
    EXPECT_EQ(Exec(c, rec), 0);
    EXPECT_EQ(rec.Of(UNZENG_ACT_PASSWORD).size(), 1u);
  }
}

TEST_F(EngineMethods, TamperedAesDataFailsItsAuthenticationCode) {
  ASSERT_EQ(Shell(s_.Path("in"), "7z a -bd -tzip -mx=0 -mem=AES256 -ppw out.zip a.txt"), 0);
  std::string zip = ReadFile(s_.Path("in/out.zip"));
  size_t at = zip.find("a.txt") + 5 + 11 + 16 + 2 + 100;  // name, AES extra, salt, verifier, data
  zip[at] = static_cast<char>(zip[at] ^ 1);
  WriteFile(s_.Path("in/out.zip"), zip);
  Scratch out;
  Recorder rec;
  Command c;
  c.archive = s_.Path("in/out.zip").string();
  c.dest = out.dir.string();
  c.password = "pw";
  EXPECT_EQ(Exec(c, rec), 0);
  EXPECT_EQ(rec.Skips(), std::vector<int>{UNZENG_SKIP_DATA_ERROR});
  EXPECT_TRUE(Tree(out.dir).empty());
}

}  // namespace
}  // namespace enginetest
