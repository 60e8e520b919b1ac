// Compression methods and encryption, on archives made by zip, 7z, bsdtar and Python.
#include <gtest/gtest.h>

#include <map>
#include <random>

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
  std::vector<RawEntry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < kEntries; ++i) {
    std::string content = "content of entry " + std::to_string(i);
    bool descriptor = i % 2 == 0;  // half with bit 3, half without
    RawEntry e;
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
  WriteFile(s.Path("a.zip"), BuildZip(entries));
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
