// Compression methods and encryption, on archives made by zip, 7z, bsdtar and Python.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "harness.h"
#include "tool_archives.h"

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
  Scratch s_;
  std::string text_, bin_;
};

// Every method and cipher as the tools write them (the set "methods" of tests/tool_archives.sh),
// on every build, and an archive whose entries use every method at once.
TEST_F(EngineMethods, EveryMethodAndCipherFromRealTools) {
  const fs::path set = s_.Path("methods");
  fs::create_directories(set);
  ASSERT_TRUE(qv::tool_archives::Make(set.string(), "methods"));
  const std::string text = ReadFile(set / "src/a.txt"), bin = ReadFile(set / "src/sub/b.bin");
  ASSERT_EQ(text.size(), 300000u);
  ASSERT_EQ(bin.size(), 70000u);
  // The Zstandard streams, wrapped as entries of method 93 by the harness's writer.
  testzip::Entry a, b;
  a.name = "a.txt";
  b.name = "sub/b.bin";
  a.method = b.method = 93;
  a.plain = text;
  b.plain = bin;
  a.data = ReadFile(set / "a.txt.zst");
  b.data = ReadFile(set / "b.bin.zst");
  WriteFile(set / "zstd.zip", testzip::Build({a, b}));
  const struct {
    const char *archive, *password;
  } cases[] = {
      {"zip_deflate", ""}, {"zip_bzip2", ""}, {"zip_zip64", ""}, {"zip_traditional", "s3cret"},
      {"7z_Copy", ""}, {"7z_Deflate", ""}, {"7z_Deflate64", ""}, {"7z_BZip2", ""}, {"7z_LZMA", ""},
      {"7z_XZ", ""}, {"7z_AES128", "AES128"}, {"7z_AES192", "AES192"}, {"7z_AES256", "AES256"},
      {"7z_AES256_stored", "pw"}, {"7z_ZipCrypto", "pw"}, {"bsdtar", ""}, {"python_stored", ""},
      {"python_deflated", ""}, {"python_bzip2", ""}, {"python_lzma", ""}, {"zstd", ""},
      {"every_method", ""},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.archive);
    Scratch out;
    Recorder rec;
    Command c;
    c.archive = (set / (std::string(tc.archive) + ".zip")).string();
    c.dest = out.dir.string();
    c.password = tc.password;
    std::vector<std::string> files = {"a.txt", "sub/b.bin"};
    if (std::string(tc.archive) == "every_method") {
      files.clear();
      for (const char *m : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "XZ", "Zstandard"}) {
        files.push_back(std::string(m) + "/a.txt");
        files.push_back(std::string(m) + "/sub/b.bin");
      }
    }
    EXPECT_EQ(Exec(c, rec), static_cast<int32_t>(files.size()));
    for (const std::string &f : files) {
      EXPECT_TRUE(ReadFile(out.Path(f)) == (f.ends_with("a.txt") ? text : bin)) << f;
    }
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) ADD_FAILURE() << m.text;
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

// Written from a pipe, the CRC is not known before the data: both tools set bit 3 and check
// the time's byte (7z without a pipe checks the CRC's, in the table above).
TEST_F(EngineMethods, TraditionalEncryptionFromAPipe) {
  const ToolCase cases[] = {
      {"zip", "zip -q -P pw out.zip - < a.txt", "pw"},
      {"7z", "7z a -bd -tzip -mem=ZipCrypto -ppw -sia.txt out.zip < a.txt > /dev/null", "pw"},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.what);
    fs::remove(s_.Path("in/out.zip"));
    ASSERT_EQ(Shell(s_.Path("in"), tc.command), 0);
    std::string zip = ReadFile(s_.Path("in/out.zip"));
    ASSERT_GT(zip.size(), 8u);
    ASSERT_EQ(zip[6] & 0x9, 0x9) << "encrypted, CRC after the data";
    Scratch out;
    Recorder rec;
    Command c;
    c.archive = s_.Path("in/out.zip").string();
    c.dest = out.dir.string();
    c.password = tc.password;
    EXPECT_EQ(Exec(c, rec), 1);
    std::vector<std::string> files = Tree(out.dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(ReadFile(out.Path(files[0])) == text_);
  }
}

// Traditional encryption's header check compares one byte: the CRC's high byte, or with
// general-purpose bit 3 (CRC after the data) the MS-DOS time's high byte. A wrong password
// passes it 1 time in 256 and decodes to garbage, which must end as a failed entry that leaves
// the file on disk alone and says the password was probably wrong.
TEST_F(EngineMethods, WrongPasswordsPassingTheHeaderCheckDestroyNothing) {
  constexpr int kEntries = 400, kPasswords = 100;
  constexpr uint8_t kTimeHigh = 0x60;  // the crafted archives' time, 12:00
  std::vector<testzip::Entry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < kEntries; ++i) {
    std::string content = "content of entry " + std::to_string(i);
    bool descriptor = i % 2 == 0;  // half with bit 3, half without
    testzip::Entry e;
    e.name = "f" + std::to_string(i) + ".txt";
    e.plain = content;
    e.flags = descriptor ? 0x9 : 0x1;
    uint8_t check = descriptor ? kTimeHigh : static_cast<uint8_t>(Crc(content) >> 24);
    if (descriptor) {
      ASSERT_NE(Crc(content) >> 24, kTimeHigh) << "the two bytes must differ";
    }
    e.data = ZipCryptoEncrypt(content, "right", check, static_cast<uint32_t>(i + 1));
    entries.push_back(e);
    contents.push_back(content);
  }
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  {  // The right password opens both kinds.
    Scratch out;
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = out.dir.string();
    c.password = "right";
    EXPECT_EQ(Exec(c, rec), kEntries);
    for (int i = 0; i < kEntries; i += 37) EXPECT_EQ(ReadFile(out.Path(entries[i].name)), contents[i]);
  }
  fs::create_directories(s.Path("dest"));
  for (int i = 0; i < kEntries; ++i) WriteFile(s.Path("dest/" + entries[i].name), "old " + std::to_string(i));
  std::mt19937 random(12345);
  int passes[2] = {0, 0};  // without, with bit 3
  for (int p = 0; p < kPasswords; ++p) {
    std::string password;
    for (size_t n = 1 + random() % 12; password.size() < n;) password += static_cast<char>(' ' + random() % 95);
    if (password == "right") continue;
    Recorder rec;  // answers the checksum question as a host without a handler does
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    c.password = password;
    c.password_requests = 0;
    EXPECT_EQ(Exec(c, rec), 0) << password;
    std::map<std::string, std::string> crc_messages;
    for (const Call &m : rec.Of(UNZENG_ACT_MESSAGE)) {
      if (m.arg1 == UNZENG_ERR_CRC) crc_messages[m.text.substr(m.text.rfind(' ') + 1)] = m.text;
    }
    std::vector<Call> questions = rec.Of(UNZENG_ACT_CRC_ERROR);
    EXPECT_EQ(crc_messages.size(), questions.size());
    for (const Call &q : questions) {
      int i = std::stoi(q.text.substr(1));
      ++passes[i % 2 == 0];
      EXPECT_NE(crc_messages[q.text].find("password"), std::string::npos) << crc_messages[q.text];
    }
    int discarded = 0;
    for (int skip : rec.Skips()) discarded += skip == UNZENG_SKIP_CRC_DISCARDED;
    EXPECT_EQ(discarded, static_cast<int>(questions.size()));
  }
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(ReadFile(s.Path("dest/" + entries[i].name)), "old " + std::to_string(i));
  EXPECT_EQ(Tree(s.Path("dest")).size(), static_cast<size_t>(kEntries));  // no temporary left
  // About checks / 256 each; twice that would mean two bytes are accepted.
  const double checks = kEntries / 2 * kPasswords;
  for (int with_bit3 : {0, 1}) {
    SCOPED_TRACE(with_bit3 ? "bit 3" : "no bit 3");
    EXPECT_GT(passes[with_bit3], checks * 0.4 / 256);
    EXPECT_LT(passes[with_bit3], checks * 1.5 / 256);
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
