// Guards the directory reader's zip64 reading: zip64 end records as the tools write them (also
// without any overflowed figure, and for more than 65535 entries), checked against the file
// before they are believed; the zip64 extra's wide fields; the tools' zip64 archives listed and
// extracted; an archive past 4 GiB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "archive_fixtures.h"
#include "platform/path_strings.h"
#include "zip/archive/reader_messages.h"
#include "zip/engine/driver.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::reader_message::kMsgNoMemory;
using zip::reader_message::kMsgReadCentral;
using zip::reader_message::kMsgReadCentralExtra;
using zip::reader_message::kMsgStructureWarning;

TEST(Directory, Zip64RecordsWithoutOverflowedFigures) {
  // zip reading standard input, or told to (-fz), writes zip64 end records also for a small
  // archive: they hold the end record's own figures and stand between it and the directory.
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "streamed"));
  for (const char *name : {"zip_stdin_seekable.zip", "zip_stdin.zip", "zip64.zip", "zip_pipe.zip", "python_pipe.zip"}) {
    SCOPED_TRACE(name);
    RecordingWorker r;
    r.ListUnchanged(dir / name);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.worker.ErrorCode, 0) << r.worker.ErrorMessage;
    std::string names;
    for (const auto &e : r.worker.DirEntries) names += platform::ConvertSlashes(e->EntryName, true) + "\n";
    EXPECT_EQ(names, BsdtarListing(dir / name));
    EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
  }
}

TEST(Directory, MoreThan65535EntriesThroughTheZip64Records) {
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "many"));  // Python's zipfile: 70000 names
  RecordingWorker r;
  r.ListUnchanged(dir / "many.zip");
  EXPECT_TRUE(r.messages.empty());
  ASSERT_EQ(r.worker.EntryCount(), 70000);
  EXPECT_EQ(r.worker.DirEntries.front()->EntryName, "d00\\f00000");
  EXPECT_EQ(r.worker.DirEntries.back()->EntryName, "d06\\f69999");
  EXPECT_EQ(r.worker.ArchiveDataStart(), 0u);
  // A zip64 record whose count cannot fit its directory is not believed: the end record's own
  // figures are read, and they do not lead to the directory.
  std::string bytes = ReadAll(dir / "many.zip");
  std::size_t zip64 = bytes.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(zip64, std::string::npos);
  Put32(bytes, zip64 + 32, 0xFFFFFFF0);
  WriteAll(dir / "bad64.zip", bytes);
  RecordingWorker bad;
  bad.ListUnchanged(dir / "bad64.zip");
  EXPECT_TRUE(bad.worker.ZipFileName.empty());
  EXPECT_NE(bad.worker.ErrorCode, 0);
}

void Put64(std::string &b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A zip64 end record standing at `at` (with `sector` bytes of extensible data after its fixed
// fields) for `count` headers of `size` bytes at `offset`, and its locator.
std::string Zip64Records(std::uint64_t count, std::uint64_t size, std::uint64_t offset, std::uint64_t at,
                         const std::string &sector = "") {
  std::string b(56, '\0');
  Put32(b, 0, 0x06064B50);
  Put64(b, 4, 44 + sector.size());
  Put16(b, 12, 45);
  Put16(b, 14, 45);
  Put64(b, 24, count);
  Put64(b, 32, count);
  Put64(b, 40, size);
  Put64(b, 48, offset);
  b += sector;
  std::string locator(20, '\0');
  Put32(locator, 0, 0x07064B50);
  Put64(locator, 8, at);
  Put32(locator, 16, 1);
  return b + locator;
}

// An end record whose figures all hold the mark: only the zip64 record leads to the directory.
std::string MarkedEndRecord() {
  std::string b(22, '\0');
  Put32(b, 0, 0x06054B50);
  Put16(b, 8, 0xFFFF);
  Put16(b, 10, 0xFFFF);
  Put32(b, 12, 0xFFFFFFFF);
  Put32(b, 16, 0xFFFFFFFF);
  return b;
}

// Zip64 end records are used whenever they stand before the end record, and only while they
// agree with the file. Each row edits a good archive whose end record's figures hold the mark
// (zip64 record at R, locator at R + 56 + sector, end record after it); a record that lies is
// ignored, and the marked figures then lead to no directory: the read fails with the format's
// own error, having reserved only what the file's bytes can hold.
TEST(Directory, Zip64RecordsAreCheckedAgainstTheFile) {
  testzip::Archive a;
  for (int i = 0; i < 3; ++i) a.entries.push_back({.name = "f" + std::to_string(i), .data = std::string(50, 'a' + i)});
  testzip::Layout lay;
  const std::string plain = testzip::Build(a, &lay);
  const std::size_t r = lay.end_record;  // where the zip64 record goes
  const std::uint64_t size = r - lay.central_start;
  auto build = [&](const std::string &prefix, bool corrected, const std::string &sector) {
    std::string head = plain.substr(0, r);
    std::uint64_t shift = corrected ? prefix.size() : 0;
    if (!prefix.empty() && corrected) {  // stored offsets count the prefix
      for (std::size_t c : lay.central) Put32(head, c + 42, Get32(head, c + 42) + static_cast<std::uint32_t>(shift));
    }
    return prefix + head + Zip64Records(3, size, lay.central_start + shift, r + shift, sector) + MarkedEndRecord();
  };
  const std::size_t loc = r + 56;
  struct Case {
    const char *what;
    std::string bytes;
    std::function<void(std::string &)> edit;
    std::int32_t error;
  } cases[] = {
      {"good", build("", true, ""), [](std::string &) {}, 0},
      {"extensible data after the fixed fields", build("", true, std::string(8, 'x')), [](std::string &) {}, 0},
      {"figures that differ from unmarked ones", build("", true, ""),
       [&](std::string &b) {  // the end record says 2 entries: the zip64 record wins
         Put16(b, loc + 20 + 8, 2);
         Put16(b, loc + 20 + 10, 2);
         Put32(b, loc + 20 + 12, static_cast<std::uint32_t>(size));
         Put32(b, loc + 20 + 16, static_cast<std::uint32_t>(lay.central_start));
       },
       0},
      {"size field below 44", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, 40); }, kMsgReadCentral},
      {"size field running into the locator", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, 45); }, kMsgReadCentral},
      {"size field of 2^64 - 1", build("", true, ""), [&](std::string &b) { Put64(b, r + 4, ~0ull); }, kMsgReadCentral},
      {"directory larger than the bytes before the record", build("", true, ""),
       [&](std::string &b) { Put64(b, r + 40, r + 1); }, kMsgReadCentral},
      {"directory size past the file", build("", true, ""), [&](std::string &b) { Put64(b, r + 40, 1ull << 40); }, kMsgReadCentral},
      {"directory offset past the record", build("", true, ""), [&](std::string &b) { Put64(b, r + 48, r - size + 1); }, kMsgReadCentral},
      {"directory offset past the file", build("", true, ""), [&](std::string &b) { Put64(b, r + 48, 1ull << 40); }, kMsgReadCentral},
      {"count that cannot fit the directory", build("", true, ""),
       [&](std::string &b) { Put64(b, r + 32, size / 46 + 1); }, kMsgReadCentral},
      {"count of 2^40", build("", true, ""), [&](std::string &b) { Put64(b, r + 32, 1ull << 40); }, kMsgReadCentral},
      {"disk number past 16 bits", build("", true, ""), [&](std::string &b) { Put32(b, r + 16, 0x10000); }, kMsgReadCentral},
      {"directory on a later part than the record", build("", true, ""), [&](std::string &b) { Put32(b, r + 20, 1); }, kMsgReadCentral},
      {"locator pointing at itself", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, loc); }, kMsgReadCentral},
      {"locator pointing past the file", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, 1ull << 40); }, kMsgReadCentral},
      {"locator pointing at the end record", build("", true, ""), [&](std::string &b) { Put64(b, loc + 8, loc + 20); }, kMsgReadCentral},
      {"record on another part", build("", true, ""), [&](std::string &b) { Put32(b, loc + 4, 1); }, kMsgReadCentral},
      {"record signature wrong", build("", true, ""), [&](std::string &b) { b[r] = 'Q'; }, kMsgReadCentral},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string bytes = c.bytes;
    c.edit(bytes);
    WriteAll(dir / "z.zip", bytes);
    RecordingWorker w;
    w.ListUnchanged(dir / "z.zip");
    EXPECT_EQ(w.worker.ErrorCode, c.error) << w.worker.ErrorMessage;
    EXPECT_FALSE(w.Has(kMsgNoMemory));
    EXPECT_LE(w.worker.DirEntries.capacity(), bytes.size() / 46 + 1);
    EXPECT_EQ(w.worker.InputHandle(), platform::kInvalidFile);
    if (c.error == 0) {
      EXPECT_EQ(w.worker.EntryCount(), 3);
      EXPECT_FALSE(w.Has(kMsgStructureWarning));
      EXPECT_EQ(w.worker.CentralDirOffset(), lay.central_start);
      EXPECT_EQ(w.worker.ArchiveDataStart(), 0u);
    }
  }
  // Behind a prefix: with corrected offsets the record is where the locator says; without, it
  // stands right before the locator, and the directory is found as for any such archive.
  const std::string prefix = "MZ" + std::string(998, 'p');
  for (bool corrected : {true, false}) {
    SCOPED_TRACE(corrected ? "prefix, corrected" : "prefix, not corrected");
    ScratchDir dir;
    WriteAll(dir / "z.exe", build(prefix, corrected, ""));
    RecordingWorker w;
    w.ListUnchanged(dir / "z.exe");
    EXPECT_EQ(w.worker.ErrorCode, corrected ? 0 : kMsgStructureWarning) << w.worker.ErrorMessage;
    EXPECT_EQ(w.worker.EntryCount(), 3);
    EXPECT_EQ(w.worker.ArchiveDataStart(), 1000u);
    EXPECT_EQ(w.worker.CentralDirOffset(), lay.central_start + 1000);
  }
}

// The zip64 extra gives the real sizes, offset and disk of the fields whose stored value holds
// the mark; the stored fields keep what the header says.
TEST(Directory, Zip64ExtraFillsTheWideFields) {
  auto block = [](std::initializer_list<std::uint64_t> values, std::size_t disk_bytes = 0) {
    std::string b(4, '\0');
    Put16(b, 0, 1);
    for (std::uint64_t v : values) {
      std::string f(8, '\0');
      Put64(f, 0, v);
      b += f;
    }
    b += std::string(disk_bytes, '\0');
    Put16(b, 2, static_cast<std::uint16_t>(b.size() - 4));
    return b;
  };
  struct Case {
    const char *what;
    std::string extra;
    bool usize, csize, offset, disk;
    std::int32_t error;
    std::uint64_t wide_usize, wide_csize, wide_offset;
  } cases[] = {
      {"sizes and offset", block({5, 5, 0}), true, true, true, false, 0, 5, 5, 0},
      {"sizes and offset behind another block", std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9) + block({5, 5, 0}),
       true, true, true, false, 0, 5, 5, 0},
      {"the offset alone", block({0}), false, false, true, false, 0, 5, 5, 0},
      {"sizes, offset and disk", block({5, 5, 0}, 4), true, true, true, true, 0, 5, 5, 0},
      {"unmarked fields keep their values", block({7, 7, 7}), false, false, false, false, 0, 5, 5, 0},
      {"block shorter than the marked fields", block({5, 5}), true, true, true, false, kMsgReadCentralExtra, 0, 0, 0},
      {"block without the disk", block({5, 5, 0}), true, true, true, true, kMsgReadCentralExtra, 0, 0, 0},
      {"no block: the stored figures stay", "", true, true, false, false, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testzip::Archive a;
    a.entries.push_back({.name = "a.txt", .data = "hello", .extra = c.extra});
    a.entries.push_back({.name = "b.txt", .data = "world"});
    testzip::Layout lay;
    std::string bytes = testzip::Build(a, &lay);
    const std::size_t h = lay.central[0];
    if (c.csize) Put32(bytes, h + 20, 0xFFFFFFFF);
    if (c.usize) Put32(bytes, h + 24, 0xFFFFFFFF);
    if (c.disk) Put16(bytes, h + 34, 0xFFFF);
    if (c.offset) Put32(bytes, h + 42, 0xFFFFFFFF);
    ScratchDir dir;
    WriteAll(dir / "x.zip", bytes);
    RecordingWorker w;
    w.ListUnchanged(dir / "x.zip");
    EXPECT_EQ(w.worker.ErrorCode, c.error) << w.worker.ErrorMessage;
    if (c.error != 0) {
      EXPECT_TRUE(w.worker.ZipFileName.empty());
      continue;
    }
    ASSERT_EQ(w.worker.EntryCount(), 2);
    const zip::ZipDirEntry &e = *w.worker.DirEntries[0];
    EXPECT_EQ(e.UnpackedSize64, c.wide_usize);
    EXPECT_EQ(e.PackedSize64, c.wide_csize);
    EXPECT_EQ(e.LocalHeaderOffset64, c.wide_offset);
    EXPECT_EQ(e.StartDisk64, 0u);
    EXPECT_EQ(+e.UnpackedSize, c.usize ? 0xFFFFFFFFu : 5u);
    EXPECT_EQ(+e.LocalHeaderOffset, c.offset ? 0xFFFFFFFFu : 0u);
    EXPECT_EQ(w.worker.ArchiveDataStart(), 0u);  // the smallest real offset
    const zip::ZipDirEntry &b = *w.worker.DirEntries[1];
    EXPECT_EQ(b.UnpackedSize64, 5u);
    EXPECT_EQ(b.LocalHeaderOffset64, lay.local[1]);
  }
}

// Small zip64 archives as the tools write them list as Python's zipfile lists them (names, real
// sizes, CRCs) and extract through the worker and the engine.
TEST(Directory, Zip64FromTheToolsListsAndExtracts) {
  ScratchDir dir;
  ASSERT_TRUE(MakeToolArchives(dir, "zip64_tools"));
  const std::string a = "hello", n = ReadAll(dir / "n.txt");
  struct Tool {
    const char *archive;
    std::vector<std::pair<std::string, std::string>> files;
  } tools[] = {
      {"zip_fz.zip", {{"a.txt", a}, {"n.txt", n}}},
      {"zip_dash.zip", {{"-", "hi\n"}}},
      {"bsdtar64.zip", {{"a.txt", a}, {"n.txt", n}}},
      {"python64.zip", {{"a.txt", a}, {"n.txt", n}}},
  };
  const char *out_dir = std::getenv("QV_OUT");
  for (const Tool &t : tools) {
    SCOPED_TRACE(t.archive);
    RecordingWorker w;
    w.ListUnchanged(dir / t.archive);
    EXPECT_TRUE(w.messages.empty());
    ASSERT_EQ(w.worker.EntryCount(), static_cast<int>(t.files.size())) << w.worker.ErrorMessage;
    ExpectSameListing(WorkerListing(w.worker), PythonListing(dir / t.archive));
    for (std::size_t i = 0; i < t.files.size(); ++i) {
      EXPECT_EQ(w.worker.DirEntries[i]->EntryName, t.files[i].first);
      EXPECT_EQ(w.worker.DirEntries[i]->UnpackedSize64, t.files[i].second.size());
    }
    std::string out = dir / (std::string(t.archive) + ".out");
    std::filesystem::create_directories(out);
    w.worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
    w.worker.Password = "unused";
    w.worker.ExtrBaseDir = out;
    w.worker.ExtrOptions = 1u << zip::ExtrDirNames;
    w.worker.FSpecArgs->assign({"*.*"});
    EXPECT_EQ(zip::ExtractFiles(w.worker), 0) << w.worker.ErrorMessage;
    EXPECT_EQ(w.worker.ExtractedCount, static_cast<int>(t.files.size()));
    for (const auto &[name, data] : t.files) EXPECT_EQ(ReadAll(out + "/" + name), data) << name;
  }
}

// A file past 4 GiB (sparse: 4.5 GiB of hole in front, the offsets counting it), whose entry's
// local header and directory lie beyond 4 GiB: listed with the real positions, on the 32-bit
// build too, and extracted by the engine.
TEST(Directory, ArchivePastFourGiB) {
  const std::uint64_t base = 9ull << 29;  // 4.5 GiB
  const std::string data = "beyond four gigabytes";
  std::string t;  // the archive's bytes from base on
  auto u16 = [](std::uint16_t v) { std::string b(2, '\0'); Put16(b, 0, v); return b; };
  auto u32 = [](std::uint32_t v) { std::string b(4, '\0'); Put32(b, 0, v); return b; };
  const std::uint32_t crc = testzip::Crc32(data);
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  t += u32(0x04034B50) + u16(45) + u16(0) + u16(0) + u32(0x5A2C6000) + u32(crc) + u32(n) + u32(n) + u16(7) +
       u16(0) + "far.txt" + data;
  const std::uint64_t central = base + t.size();
  std::string extra = u16(1) + u16(8) + std::string(8, '\0');
  Put64(extra, 4, base);
  t += u32(0x02014B50) + u16(0x031E) + u16(45) + u16(0) + u16(0) + u32(0x5A2C6000) + u32(crc) + u32(n) + u32(n) +
       u16(7) + u16(static_cast<std::uint16_t>(extra.size())) + u16(0) + u16(0) + u16(0) + u32(0x81A40000) +
       u32(0xFFFFFFFF) + "far.txt" + extra;
  const std::uint64_t central_size = base + t.size() - central;
  t += Zip64Records(1, central_size, central, base + t.size());
  t += u32(0x06054B50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(static_cast<std::uint32_t>(central_size)) +
       u32(0xFFFFFFFF) + u16(0);
  ScratchDir dir;
  {
    std::ofstream(dir / "far.zip", std::ios::binary).close();
    std::filesystem::resize_file(dir / "far.zip", base);
    std::ofstream out(dir / "far.zip", std::ios::binary | std::ios::app);
    out.write(t.data(), static_cast<std::streamsize>(t.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(dir / "far.zip"), base + t.size());
  RecordingWorker w;
  w.worker.AssignZipFileName(dir / "far.zip");
  EXPECT_TRUE(w.messages.empty()) << w.worker.ErrorMessage;
  ASSERT_EQ(w.worker.EntryCount(), 1);
  EXPECT_EQ(w.worker.PhysicalFileSize(), base + t.size());
  EXPECT_EQ(w.worker.ArchiveFileSize(), base + t.size());
  EXPECT_EQ(w.worker.CentralDirOffset(), central);
  EXPECT_FALSE(w.worker.StructureWarning());
  const zip::ZipDirEntry &e = *w.worker.DirEntries[0];
  EXPECT_EQ(+e.LocalHeaderOffset, 0xFFFFFFFFu);
  EXPECT_EQ(e.LocalHeaderOffset64, base);
  EXPECT_EQ(w.worker.ArchiveDataStart(), base);
  // The engine extracts it.
  const char *out_dir = std::getenv("QV_OUT");
  w.worker.SetDLLDirectory(out_dir != nullptr ? out_dir : "");
  w.worker.Password = "unused";  // an unattended worker without one warns
  std::filesystem::create_directories(dir / "out");
  w.worker.ExtrBaseDir = dir / "out";
  w.worker.ExtrOptions = 1u << zip::ExtrDirNames;
  w.worker.FSpecArgs->assign({"*.*"});
  EXPECT_EQ(zip::ExtractFiles(w.worker), 0) << w.worker.ErrorMessage;
  EXPECT_EQ(w.worker.ExtractedCount, 1);
  EXPECT_EQ(ReadAll(dir / "out/far.txt"), data);
}

}  // namespace
}  // namespace qv::testing
