// Files as the system gets them: temporaries that no one else can read or guess while they are
// written, modes under the user's umask, and trees with more directories than the process may
// keep open. Process-wide settings (umask, descriptor limit) change only in a child process.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace enginetest {
namespace {

// What is in dir besides the names given: the temporaries of the entry being written.
std::vector<std::string> Others(const fs::path &dir, const std::set<std::string> &known) {
  std::vector<std::string> out;
  for (const std::string &name : Tree(dir)) {
    if (known.count(name) == 0) out.push_back(name);
  }
  return out;
}

// Places at which two names differ (the longer one's extra characters count too).
size_t Differences(const std::string &a, const std::string &b) {
  size_t n = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

TEST(EngineOutput, NoTemporaryNameFollowsFromTheLastOne) {
  Scratch s;
  std::vector<testzip::Entry> entries;
  std::set<std::string> names;
  for (int i = 0; i < 6; ++i) {
    entries.push_back(File("f" + std::to_string(i), "data " + std::to_string(i)));
    names.insert(entries.back().name);
  }
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  fs::create_directories(s.Path("dest"));
  std::vector<std::string> temporaries;
  Recorder rec;
  rec.extra = [&](UnzEngCallbackRecord &r) {
    if ((r.ActionCode & 0x3F) != UNZENG_ACT_ITEM_BYTES) return;
    for (const std::string &t : Others(s.Path("dest"), names)) temporaries.push_back(t);
  };
  Command c;
  c.archive = s.Path("a.zip").string();
  c.dest = s.Path("dest").string();
  c.threads = 1;  // one temporary at a time, each seen at its own progress
  ASSERT_EQ(Exec(c, rec), 6);
  ASSERT_EQ(temporaries.size(), 6u);
  // A name made of the process and a counter differs from the next in a place or two; one
  // that others cannot guess differs in many.
  for (size_t i = 1; i < temporaries.size(); ++i) {
    EXPECT_GE(Differences(temporaries[i - 1], temporaries[i]), 8u)
        << temporaries[i - 1] << " " << temporaries[i];
  }
}

// Text-like bytes that deflate to about a third: words drawn from a small vocabulary.
std::string Words(size_t n, uint32_t seed) {
  static const char *const kWords[] = {"the ", "engine ", "writes ", "large ", "files ", "behind ",
                                       "its ", "decoding, ", "chunk ", "by ", "chunk.\n", "zip "};
  std::string out;
  out.reserve(n + 16);
  while (out.size() < n) {
    seed = seed * 1103515245u + 12345u;
    out += kWords[(seed >> 16) % 12];
    if ((seed >> 8) % 7 == 0) out += std::to_string(seed % 100000);
  }
  out.resize(n);
  return out;
}

testzip::Entry Deflated(const std::string &name, const std::string &plain) {
  testzip::Entry e;
  e.name = name;
  e.method = 8;
  e.plain = plain;
  e.data = Deflate(plain);
  return e;
}

// Entries declared past 8 MiB go through the writers behind the decoding: their bytes and CRC
// as a direct write gives them, a wrong CRC still caught, and a stream damaged or stopped with
// chunks in flight leaves no temporary and no file, while the entries around it are fine.
TEST(EngineOutput, LargeEntriesWrittenBehindTheDecoding) {
  const std::string big = Words((9u << 20) + 12345, 7);
  struct Case {
    const char *what;
    int damage;  // 0 none, 1 wrong CRC, 2 stream cut in the middle, 3 stopped at a chunk's end
    bool kept;
  };
  const Case cases[] = {
      {"intact", 0, true}, {"wrong crc", 1, false}, {"cut stream", 2, false}, {"stopped", 3, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Scratch s;
    testzip::Entry e = Deflated("big.txt", big);
    if (k.damage == 1) {
      e.crc = Crc(big) ^ 1;
    }
    if (k.damage == 2) e.data.resize(e.data.size() * 3 / 5);
    WriteFile(s.Path("a.zip"), testzip::Build({File("first", "one"), e, File("last", "two")}));
    fs::create_directories(s.Path("dest"));
    Recorder rec;
    size_t chunks = 0;
    if (k.damage == 3) {
      rec.extra = [&](UnzEngCallbackRecord &r) {
        if ((r.ActionCode & 0x3F) == UNZENG_ACT_ITEM_BYTES && ++chunks == 20) rec.stop_on_action = UNZENG_ACT_ITEM_BYTES;
      };
    }
    Command c;
    c.archive = s.Path("a.zip").string();
    c.dest = s.Path("dest").string();
    int32_t n = Exec(c, rec);
    auto tree = Tree(s.Path("dest"));
    if (k.kept) {
      EXPECT_EQ(n, 3);
      EXPECT_EQ(tree, (std::vector<std::string>{"big.txt", "first", "last"}));
      EXPECT_TRUE(ReadFile(s.Path("dest/big.txt")) == big);
      EXPECT_GT(rec.Of(UNZENG_ACT_ITEM_BYTES).size(), 36u);  // many chunks, not one write
    } else if (k.damage == 3) {
      EXPECT_EQ(n, UNZENG_CANCELLED);
      EXPECT_EQ(tree, (std::vector<std::string>{"first"}));
    } else {
      EXPECT_EQ(n, 2);
      EXPECT_EQ(tree, (std::vector<std::string>{"first", "last"}));
      EXPECT_EQ(rec.Skips().size(), 1u);
    }
  }
}

#ifndef _WIN32
// Runs body in a child process and returns what it returned, so that a test may change the
// process's umask or descriptor limit without touching the suite's.
std::string InChild(const std::function<std::string()> &body) {
  int p[2];
  if (pipe(p) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(p[0]);
    std::string out = body();
    ssize_t w = write(p[1], out.data(), out.size());
    _exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (the child failed)";
  return out;
}

std::string Octal(unsigned mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", mode);
  return buf;
}

testzip::Entry WithMode(const std::string &name, uint32_t unix_mode) {
  testzip::Entry e = File(name, unix_mode >> 12 == 04 ? "" : "x");
  e.external = unix_mode << 16;
  return e;
}

testzip::Entry FromDos(const std::string &name, bool read_only) {
  testzip::Entry e = File(name, "x");
  e.host = 0;
  e.external = read_only ? 1 : 0;
  return e;
}

TEST(EngineOutput, TemporariesAreForTheOwnerOnly) {
  for (int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Scratch s;
    // Whatever the umask and the stored mode, nobody else may read the data while it is written.
    WriteFile(s.Path("a.zip"), testzip::Build({FromDos("dos", false), WithMode("unix", 0100666)}));
    fs::create_directories(s.Path("dest"));
    std::string seen = InChild([&] {
      umask(0);
      std::string out;
      Recorder rec;
      rec.extra = [&](UnzEngCallbackRecord &r) {
        if ((r.ActionCode & 0x3F) != UNZENG_ACT_ITEM_BYTES) return;
        // Each temporary others could reach: what is inside a directory of the owner's only
        // is out of their reach whatever its own mode.
        std::string hidden_under = "//";
        for (const std::string &t : Others(s.Path("dest"), {"dos", "unix"})) {
          if (t.rfind(hidden_under, 0) == 0) continue;
          struct stat st;
          if (lstat(s.Path("dest/" + t).c_str(), &st) != 0) continue;
          out += Octal(st.st_mode & 07777) + (S_ISDIR(st.st_mode) ? "d " : " ");
          if (S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0) hidden_under = t;
        }
      };
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = s.Path("dest").string();
      c.threads = threads;
      if (Exec(c, rec) != 2) out += "not extracted";
      return out;
    });
    // Serial, each temporary is seen once; decoded ahead, the files are staged in the
    // workers' own directories.
    if (threads == 1) {
      EXPECT_EQ(seen, "0600 0600 ");
    } else {
      EXPECT_FALSE(seen.empty());
      for (size_t at = 0; at < seen.size(); at = seen.find(' ', at) + 1) {
        const std::string token = seen.substr(at, seen.find(' ', at) - at);
        EXPECT_TRUE(token == "0600" || token == "0700d") << seen;
      }
    }
  }
}

// The modes things get: the stored mode (or 0666 for a file without one, less its write bits
// when marked read-only) less the umask, never a set-id bit.
struct ModeRow {
  const char *name;
  testzip::Entry entry;
  unsigned want;  // under umask 0, before the umask is taken away
};

TEST(EngineOutput, ModesFollowTheUmask) {
  const ModeRow rows[] = {
      {"open dir", WithMode("open/", 040777), 0777},
      {"private dir", WithMode("private/", 040700), 0700},
      {"shared file", WithMode("shared", 0100666), 0666},
      {"script", WithMode("script", 0100777), 0777},
      {"set-id", WithMode("setid", 0106755), 0755},
      {"private file", WithMode("secret", 0100600), 0600},
      {"dos file", FromDos("dos", false), 0666},
      {"dos read-only", FromDos("dosro", true), 0444},
      {"in an implied dir", File("implied/f", "x"), 0644},  // its directory comes from no entry
  };
  std::vector<testzip::Entry> entries;
  for (const ModeRow &r : rows) entries.push_back(r.entry);
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  for (unsigned mask : {022u, 077u, 0u}) {
    SCOPED_TRACE(Octal(mask));
    Scratch out;
    std::string got = InChild([&] {
      umask(static_cast<mode_t>(mask));
      Recorder rec;
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = out.dir.string();
      std::string text = "count " + std::to_string(Exec(c, rec)) + "\n";
      for (const testzip::Entry &e : entries) {
        std::string name = e.name.back() == '/' ? e.name.substr(0, e.name.size() - 1) : e.name;
        struct stat st;
        text += name + " " + (lstat(out.Path(name).c_str(), &st) == 0 ? Octal(st.st_mode & 07777) : "none") + "\n";
      }
      struct stat st;
      if (lstat(out.Path("implied").c_str(), &st) == 0) text += "implied " + Octal(st.st_mode & 07777) + "\n";
      return text;
    });
    std::string want = "count " + std::to_string(entries.size()) + "\n";
    for (const ModeRow &r : rows) {
      std::string name = r.entry.name.back() == '/' ? r.entry.name.substr(0, r.entry.name.size() - 1) : r.entry.name;
      want += name + " " + Octal(r.want & ~mask) + "\n";
    }
    want += "implied " + Octal(0777 & ~mask) + "\n";
    EXPECT_EQ(got, want);
  }
}

// A tree of 2000 directories (each with its own entry and one file) under a small descriptor
// limit, and with the host holding all but a few descriptors: every entry still arrives.
struct LimitRow {
  const char *what;
  rlim_t limit;
  int left_free;  // descriptors the host leaves free; -1: it holds none
};

TEST(EngineOutput, TreesLargerThanTheDescriptorLimit) {
  std::vector<testzip::Entry> entries;
  for (int d = 0; d < 40; ++d) {
    for (int e = 0; e < 50; ++e) {
      std::string dir = "d" + std::to_string(d) + "/e" + std::to_string(e) + "/";
      entries.push_back(WithMode(dir, 040755));
      entries.push_back(File(dir + "f", dir));
    }
  }
  Scratch s;
  WriteFile(s.Path("a.zip"), testzip::Build(entries));
  const LimitRow rows[] = {
      {"ulimit -n 64", 64, -1},
      {"ulimit -n 1024", 1024, -1},
      {"ulimit -n 64, all but 5 held", 64, 5},
  };
  for (const LimitRow &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch out;
    std::string got = InChild([&] {
      rlimit rl{};
      getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = std::min(row.limit, rl.rlim_max);
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return std::string("cannot set the limit");
      if (row.left_free >= 0) {
        std::vector<int> held;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        for (int i = 0; i < row.left_free && !held.empty(); ++i) {
          close(held.back());
          held.pop_back();
        }
      }
      Recorder rec;
      Command c;
      c.archive = s.Path("a.zip").string();
      c.dest = out.dir.string();
      std::string text = "count " + std::to_string(Exec(c, rec));
      if (!rec.Skips().empty()) text += ", " + std::to_string(rec.Skips().size()) + " skipped";
      return text;
    });
    EXPECT_EQ(got, "count " + std::to_string(entries.size()));
    size_t files = 0;
    for (const testzip::Entry &e : entries) {
      if (e.name.back() != '/') files += ReadFile(out.Path(e.name)) == e.data;
    }
    EXPECT_EQ(files, entries.size() / 2);
  }
}
#endif

}  // namespace
}  // namespace enginetest
