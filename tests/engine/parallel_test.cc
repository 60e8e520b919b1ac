// Decoding on several threads changes nothing the host can see: the same callbacks, in the
// same order, with the same arguments, and the same files, as the engine on one thread.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace enginetest {
namespace {

// Entries of every kind: directories, many small deflated and stored files, a large one that
// is written behind its decoding, a link, encrypted entries, an unknown method, a CRC that
// does not match, data that does not inflate, an unsafe name.
std::string MixedArchive() {
  std::vector<testzip::Entry> entries;
  entries.push_back(File("d/", ""));
  entries.push_back(File("d/e/", ""));
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int k = 0; k < 50 + i * 7; ++k) text += "line " + std::to_string(i * k) + " of entry " + std::to_string(i) + "\n";
    testzip::Entry e;
    e.name = (i % 3 == 0 ? "d/e/" : i % 3 == 1 ? "d/" : "") + std::string("f") + std::to_string(i) + ".txt";
    e.plain = text;
    if (i % 4 != 0) {
      e.method = 8;
      e.data = Deflate(text);
    } else {
      e.data = text;
    }
    entries.push_back(e);
    if (i == 40) {
      std::string big(9u << 20, '\0');
      for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>("large entry "[k % 12] + (k >> 16) % 7);
      testzip::Entry b;
      b.name = "big.bin";
      b.plain = big;
      b.method = 8;
      b.data = Deflate(big);
      entries.push_back(b);
    }
    if (i == 80) {
      testzip::Entry link = File("d/link", "f2.txt");
      link.external = 0120777u << 16;
      entries.push_back(link);
      const std::string secret = "secret " + std::to_string(i);
      testzip::Entry enc;
      enc.name = "secret.txt";
      enc.plain = secret;
      enc.flags = 0x1;
      enc.data = ZipCryptoEncrypt(secret, "pw", static_cast<uint8_t>(Crc(secret) >> 24));
      entries.push_back(enc);
    }
    if (i == 120) {
      testzip::Entry odd = File("odd.bin", "whatever");
      odd.method = 6;  // imploded: not supported
      entries.push_back(odd);
      testzip::Entry bad_crc = File("badcrc.txt", "the data");
      bad_crc.crc = 0x12345678;
      entries.push_back(bad_crc);
      testzip::Entry garbage;
      garbage.name = "garbage.txt";
      garbage.plain = std::string(5000, 'g');
      garbage.method = 8;
      garbage.data = std::string(300, '\xff');
      entries.push_back(garbage);
      entries.push_back(File("../escape.txt", "no"));
    }
  }
  return testzip::Build(entries);
}

struct Outcome {
  int32_t result;
  std::vector<Call> calls;
  std::vector<std::string> tree;
  std::string contents;
};

// Runs the command into dest and takes what the host saw and got (the files' bytes too, when
// with_contents).
Outcome Observe(const Command &c, Recorder &rec, const fs::path &dest, bool with_contents = true) {
  Outcome o;
  o.result = Exec(c, rec);
  o.calls = rec.calls;
  o.tree = Tree(dest);
  if (!with_contents) return o;
  for (const std::string &name : o.tree) {
    const fs::path at = dest / name;
    if (name.back() != '/' && !fs::is_symlink(at)) o.contents += name + "=" + ReadFile(at) + ";";
  }
  return o;
}

Outcome RunWith(const Scratch &s, Command c, Recorder rec, int32_t threads, bool with_existing) {
  Scratch out;
  if (with_existing) {
    // Files already there, one older than its entry and one newer.
    WriteFile(out.Path("f2.txt"), "old two");
    WriteFile(out.Path("d/f1.txt"), "old one");
    fs::last_write_time(out.Path("f2.txt"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 60));
  }
  c.archive = s.Path("a.zip").string();
  if (!c.test) c.dest = out.dir.string();
  c.threads = threads;
  return Observe(c, rec, out.dir);
}

// What the host saw and got on eight threads against one.
void ExpectSame(const Outcome &serial, const Outcome &parallel) {
  EXPECT_EQ(parallel.result, serial.result);
  EXPECT_EQ(parallel.tree, serial.tree);
  EXPECT_TRUE(parallel.contents == serial.contents);
  ASSERT_EQ(parallel.calls.size(), serial.calls.size());
  for (size_t i = 0; i < serial.calls.size(); ++i) {
    const Call &a = serial.calls[i], &b = parallel.calls[i];
    ASSERT_TRUE(a.action == b.action && a.arg1 == b.arg1 && a.arg2 == b.arg2 && a.text == b.text)
        << "callback " << i << ": " << a.action << " " << a.arg1 << " " << a.arg2 << " " << a.text << " / "
        << b.action << " " << b.arg1 << " " << b.arg2 << " " << b.text;
  }
}

// Runs the command on one thread and on eight and compares what the host saw and got.
void ExpectSameAsOneThread(const Scratch &s, const Command &c, const Recorder &rec, bool existing) {
  ExpectSame(RunWith(s, c, rec, 1, existing), RunWith(s, c, rec, 8, existing));
}

TEST(EngineParallel, SameCallbacksAndFilesAsOneThread) {
  Scratch s;
  WriteFile(s.Path("a.zip"), MixedArchive());
  struct Case {
    const char *what;
    bool existing;
    std::function<void(Command &, Recorder &)> set;
  } cases[] = {
      {"replace", true, [](Command &, Recorder &r) { r.passwords = {"pw"}; }},
      {"ask, yes", true, [](Command &c, Recorder &r) { c.overwrite = false; r.overwrite_answer = 1; }},
      {"ask, no", true, [](Command &c, Recorder &r) { c.overwrite = false; r.overwrite_answer = 0; }},
      {"wrong password, keep damaged", false, [](Command &, Recorder &r) { r.passwords = {"no"}; r.crc_answer = 1; }},
      {"renamed", false, [](Command &, Recorder &r) { r.renames["d/f1.txt"] = "renamed/one.txt"; }},
      {"freshen", true, [](Command &c, Recorder &) { c.freshen = true; }},
      {"update", true, [](Command &c, Recorder &) { c.update = true; }},
      {"flat", false, [](Command &c, Recorder &) { c.dir_names = false; }},
      {"test", false, [](Command &c, Recorder &) { c.test = true; }},
      {"some", false, [](Command &c, Recorder &) { c.specs = {"d/*", "BIG.BIN", "f9?.txt"}; }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Command c;
    Recorder rec;
    k.set(c, rec);
    ExpectSameAsOneThread(s, c, rec, k.existing);
  }
}

// Encrypted entries are decoded ahead once a password is known, with the password this thread
// would try first: the questions come in the same order, each entry opens with the same one.
TEST(EngineParallel, EncryptedEntriesAsOneThread) {
  Scratch s;
  std::vector<testzip::Entry> entries;
  for (int i = 0; i < 90; ++i) {
    // Three runs of entries under two passwords, one entry with damaged data, some plain.
    const std::string pw = i >= 30 && i < 50 ? "pw2" : "pw";
    std::string text;
    for (int k = 0; k < 40 + i * 11; ++k) text += "secret line " + std::to_string(k * i) + "\n";
    testzip::Entry e;
    e.name = "s" + std::to_string(i) + ".txt";
    e.plain = text;
    if (i % 10 == 9) {
      e.data = text;  // plain, among the others
    } else {
      const std::string stored = i % 2 ? Deflate(text) : text;
      e.method = i % 2 ? 8 : 0;
      e.flags = 0x1;
      e.data = ZipCryptoEncrypt(i == 60 ? std::string(stored.size(), 'x') : stored, pw,
                                static_cast<uint8_t>(Crc(text) >> 24), static_cast<uint32_t>(i));
    }
    entries.push_back(e);
  }
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  // Made by a peer tool, with the authenticated cipher.
  fs::create_directories(s.Path("in"));
  for (int i = 0; i < 40; ++i) WriteFile(s.Path("in/a" + std::to_string(i) + ".txt"), std::string(3000 + i * 517, 'a' + i % 26));
  ASSERT_EQ(Shell(s.Path("in"), "7z a -bd -tzip -mem=AES256 -paes ../aes.zip . >/dev/null"), 0);
  struct Case {
    const char *what;
    const char *zip;
    std::function<void(Command &, Recorder &)> set;
  } cases[] = {
      {"asked, each in turn", "a.zip", [](Command &c, Recorder &r) { c.password_requests = 3; r.passwords = {"pw", "pw2", "pw"}; }},
      {"given, then asked", "a.zip", [](Command &c, Recorder &r) { c.password = "pw"; r.passwords = {"pw2", "pw"}; }},
      {"wrong, then none", "a.zip", [](Command &c, Recorder &r) { c.password_requests = 2; r.passwords = {"nope"}; }},
      {"never given", "a.zip", [](Command &, Recorder &) {}},
      {"no to all", "a.zip", [](Command &, Recorder &r) { r.password_no_to_all = true; }},
      {"tested", "a.zip", [](Command &c, Recorder &) { c.test = true; c.password = "pw2"; }},
      {"authenticated, given", "aes.zip", [](Command &c, Recorder &) { c.password = "aes"; }},
      {"authenticated, asked", "aes.zip", [](Command &, Recorder &r) { r.passwords = {"aes"}; }},
      {"authenticated, wrong", "aes.zip", [](Command &c, Recorder &) { c.password = "sea"; }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Scratch run;
    fs::copy_file(s.Path(k.zip), run.Path("a.zip"));
    Command c;
    Recorder rec;
    k.set(c, rec);
    ExpectSameAsOneThread(run, c, rec, false);
  }
}

TEST(EngineParallel, AStopLeavesWhatOneThreadLeaves) {
  // Stopped mid-run, by the host's answer or by an abort request, with entries decoded ahead:
  // the same result and the same finished files as on one thread, and no temporary.
  Scratch s;
  WriteFile(s.Path("a.zip"), MixedArchive());
  struct Case {
    const char *what;
    int action;
    bool abort;
  } cases[] = {
      {"cancelled at an entry's start", UNZENG_ACT_ITEM_START, false},
      {"cancelled at its progress", UNZENG_ACT_ITEM_BYTES, false},
      {"aborted at its progress", UNZENG_ACT_ITEM_BYTES, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Outcome seen[2];
    for (int32_t threads : {1, 8}) {
      Scratch out;
      Recorder rec;
      int count = 0;
      rec.extra = [&](UnzEngCallbackRecord &r) {
        if ((r.ActionCode & 0x3F) != k.action || ++count != 60) return;
        if (k.abort) UnzEngExec(nullptr);  // as another thread of the host would
        else rec.stop_on_action = k.action;
      };
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = out.dir.string();
      c.threads = threads;
      Outcome &o = seen[threads == 8];
      o = Observe(c, rec, out.dir, false);
      for (const std::string &name : o.tree) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    EXPECT_EQ(seen[1].result, seen[0].result);
    EXPECT_LT(seen[1].result, 0);
    EXPECT_EQ(seen[1].tree, seen[0].tree);
  }
}

// The progress of a large entry decoded on a worker is told while it is decoded, not all at
// once when it is done: at its first progress the staged file is still being written.
TEST(EngineParallel, ALargeEntryTellsItsProgressAsItIsDecoded) {
  Scratch s;
  std::string big(48u << 20, '\0');
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>("progress "[k % 9] + (k >> 14) % 5);
  testzip::Entry b;
  b.name = "big.bin";
  b.plain = big;
  b.method = 8;
  b.data = Deflate(big);
  WriteFile(s.Path("a.zip"), testzip::Build({b, File("small.txt", "small")}));
  Scratch out;
  Recorder rec;
  int64_t staged_at_first = -1;
  rec.extra = [&](UnzEngCallbackRecord &r) {
    if ((r.ActionCode & 0x3F) != UNZENG_ACT_ITEM_BYTES || staged_at_first >= 0) return;
    staged_at_first = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out.dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) staged_at_first = std::max<int64_t>(staged_at_first, static_cast<int64_t>(it->file_size(ec)));
    }
  };
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = out.dir.string();
  c.threads = 8;
  ASSERT_EQ(Exec(c, rec), 2);
  EXPECT_LT(staged_at_first, static_cast<int64_t>(big.size()));
  EXPECT_EQ(ReadFile(out.Path("big.bin")).size(), big.size());
}

#ifndef _WIN32  // a small file system of its own needs mount(2) and root
// A file system that runs out of inodes: the files staged ahead hold some the serial run would
// have had, and the calling thread meets the shortage where the serial run would not have met
// it yet, making a directory or a link, or the file of a damaged entry's output. The run stops
// where the serial run stops, with the same callbacks, the same files and no staging directory
// left.
TEST(EngineParallel, OutOfInodesStopsWhereOneThreadStops) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  struct Case {
    const char *what;
    bool dir_entries, links, damaged;
  } cases[] = {
      {"directory entries", true, false, false},
      {"parents made for files", false, false, false},
      {"links", false, true, false},
      {"entries that do not inflate", false, false, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Scratch s;
    std::vector<testzip::Entry> entries;
    for (int d = 0; d < 12; ++d) {
      const std::string dir = "d" + std::to_string(d) + (k.links || k.damaged ? "-" : "/");
      if (k.dir_entries) entries.push_back(File(dir, ""));
      for (int i = 0; i < 40; ++i) {
        entries.push_back(File(dir + "f" + std::to_string(i), std::string(100 + i, 'a' + d)));
        if (k.damaged && i % 4 == 3) {
          testzip::Entry bad;
          bad.name = dir + "bad" + std::to_string(i);
          bad.plain = std::string(5000, 'b');
          bad.method = 8;
          bad.data = std::string(300, '\xff');
          entries.push_back(bad);
        }
        if (k.links && i % 4 == 3) {
          testzip::Entry link = File("l" + std::to_string(d) + "-" + std::to_string(i), "d0-f1");
          link.external = 0120777u << 16;
          entries.push_back(link);
        }
      }
    }
    WriteFile(s.Path("a.zip"), testzip::Build(entries));
    Outcome seen[2];
    for (int32_t threads : {1, 8}) {
      Scratch out;
      fs::create_directories(out.Path("small"));
      if (mount("tmpfs", out.Path("small").c_str(), "tmpfs", 0, "size=4m,nr_inodes=200") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
      }
      Recorder rec;
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = out.Path("small").string();
      c.threads = threads;
      seen[threads == 8] = Observe(c, rec, out.Path("small"));
      umount(out.Path("small").c_str());
    }
    EXPECT_EQ(seen[0].result, UNZENG_DISK_FULL);
    ExpectSame(seen[0], seen[1]);
  }
}
// A directory of the destination on another mount of the same file system (a bind mount) takes
// no staged file: its entries are decoded again on the calling thread, into the file system the
// staged files of later entries fill. A full disk still ends the run where the serial run ends
// it, and the staged file of the entry decoded again goes with its staging directory.
TEST(EngineParallel, FullDiskUnderABindMountStopsWhereOneThreadStops) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  Scratch s;
  std::vector<testzip::Entry> entries;
  for (int i = 0; i < 80; ++i) {
    std::string data(40000, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 2654435761u + i) >> 13);
    entries.push_back(File((i % 2 ? "sub/f" : "f") + std::to_string(i), data));
  }
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  Outcome seen[2];
  for (int32_t threads : {1, 8}) {
    Scratch out;
    const fs::path small = out.Path("small");
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::create_directories(small / "sub");
    fs::create_directories(small / "other");
    if (mount((small / "other").c_str(), (small / "sub").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      umount(small.c_str());
      GTEST_SKIP() << "cannot bind mount here";
    }
    Recorder rec;
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = small.string();
    c.threads = threads;
    seen[threads == 8] = Observe(c, rec, small, false);
    umount((small / "sub").c_str());
    umount(small.c_str());
  }
  EXPECT_EQ(seen[0].result, UNZENG_DISK_FULL);
  ExpectSame(seen[0], seen[1]);
}
// An encrypted entry the known password does not open is decoded on the calling thread after
// its password question, while the files staged ahead for the entries after it fill the disk:
// they go before it is written, and the run ends where the serial run ends. The password
// question waits until the staged files fill the disk, which they do in milliseconds; on one
// thread nothing is staged and it waits out its bound.
TEST(EngineParallel, FullDiskAfterAPasswordQuestionStopsWhereOneThreadStops) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  Scratch s;
  std::vector<testzip::Entry> entries;
  // Small files around a large encrypted one: the small ones staged fill the disk to the page.
  for (int i = 0; i < 700; ++i) {
    std::string data(i == 30 ? 400000 : 4000, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 2654435761u + i) >> 13);
    testzip::Entry e = File("f" + std::to_string(i), data);
    if (i == 30) {
      e.plain = data;
      e.flags = 0x1;
      e.data = ZipCryptoEncrypt(data, "pw", static_cast<uint8_t>(Crc(data) >> 24));
    }
    entries.push_back(e);
  }
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  Outcome seen[2];
  for (int32_t threads : {1, 8}) {
    Scratch out;
    const fs::path small = out.Path("small");
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    Recorder rec;
    rec.passwords = {"pw"};
    rec.extra = [&](UnzEngCallbackRecord &r) {
      if ((r.ActionCode & 0x3F) != UNZENG_ACT_PASSWORD) return;
      for (int i = 0; i < 200; ++i) {
        struct statvfs v {};
        if (statvfs(small.c_str(), &v) == 0 && v.f_bavail * v.f_frsize < 400000) break;
        usleep(5000);
      }
    };
    Command c;
    c.password = "wrong";
    c.archive = s.Path("a.zip").string();
    c.dest = small.string();
    c.threads = threads;
    seen[threads == 8] = Observe(c, rec, small, false);
    umount(small.c_str());
  }
  EXPECT_EQ(seen[0].result, UNZENG_DISK_FULL);
  EXPECT_EQ(seen[1].tree.size(), seen[0].tree.size());
  ExpectSame(seen[0], seen[1]);
}
#endif

}  // namespace
}  // namespace enginetest
