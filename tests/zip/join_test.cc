// Guards the join of multi-part archives into one file: sets written by zip -s (compatible and
// numbered names, and spanned over disks) join into archives that Python's zipfile and bsdtar
// read entry for entry; every failure of the join deletes its output and leaves the parts
// untouched; the command-line host's list and join.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "archive_fixtures.h"
#include "platform/drives.h"
#include "zip/archive/join_list.h"
#include "zip/archive/reader_support.h"

namespace qv::testing {
namespace {

// The reader's message numbers the cases expect.
using zip::detail::kMsgCanceled;
using zip::detail::kMsgCentralSignature;
using zip::detail::kMsgCreateOutput;
using zip::detail::kMsgInputMissing;
using zip::detail::kMsgLocalNotFound;
using zip::detail::kMsgLocalSignature;
using zip::detail::kMsgNoTempFile;
using zip::detail::kMsgReadArchiveComment;
using zip::detail::kMsgReadCentral;
using zip::detail::kMsgReadCentralExtra;
using zip::detail::kMsgReadCentralName;
using zip::detail::kMsgReadComment;
using zip::detail::kMsgReadData;
using zip::detail::kMsgReadDescriptor;
using zip::detail::kMsgReadLocalExtra;
using zip::detail::kMsgReadLocalName;
using zip::detail::kMsgSpanMarker;
using zip::detail::kMsgStructureWarning;
using zip::detail::kMsgZipNotOpened;

namespace fs = std::filesystem;

// zip -s writes the set; orig.zip is the same archive in one file.
struct ZipSplitSet {
  ZipSplitSet() {
    // Long names, so that the directory itself starts on an earlier part and crosses parts;
    // the archive comment is "set comment".
    MakeToolArchives(dir, "split_set_with_comment");
    // Parts are found by counting up from set.z01 until a name is missing, so the set may have any
    // number of them. The name needs a padding zero below ten: 9 gives set.z09, 10 gives set.z10.
    for (int k = 1;; ++k) {
      std::string part = dir / ((k < 10 ? "set.z0" : "set.z") + std::to_string(k));
      if (!fs::exists(part)) break;
      parts.push_back(part);
    }
    // The part with the plain extension comes last, which keeps the list in disk order: parts[k]
    // is disk k, and parts.back() is the one that holds the end record.
    parts.push_back(dir / "set.zip");
  }
  ScratchDir dir;
  std::vector<std::string> parts;
};

// Contents and stamps are both kept, so a part rewritten with the very same bytes still fails if
// its stamp moved. Construct it after the parts have their final form and before the join runs,
// since whatever is on disk at construction becomes the reference.
struct PartsSnapshot {
  explicit PartsSnapshot(const std::vector<std::string> &files) : paths(files) {
    for (const auto &p : paths) {
      bytes.push_back(ReadAll(p));
      stamps.push_back(StampOf(p));
    }
  }
  // EXPECT rather than ASSERT lets the loop go on after a difference, so one run names every part
  // that changed.
  void ExpectUnchanged() const {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(ReadAll(paths[i]), bytes[i]) << paths[i];
      EXPECT_EQ(StampOf(paths[i]), stamps[i]) << paths[i];
    }
  }
  std::vector<std::string> paths, bytes;
  std::vector<platform::FileStamp> stamps;
};

// Checks a joined file with the peers and with the reader itself.
void ExpectCleanJoin(const std::string &joined, const std::string &reference) {
  // Two views are combined: outside tools compare the file with the reference, then the project's
  // own reader must list it without a single message. A slightly wrong offset may be forgiven by
  // one of them and reported by the other.
  ExpectPeersRead(joined, reference);
  RecordingWorker r;
  r.ListUnchanged(joined);
  EXPECT_FALSE(r.Has(kMsgStructureWarning));
  EXPECT_TRUE(r.messages.empty());
  // A set starts with a four-byte spanning marker that the joined file must not carry, so its data
  // has to begin at 0. Disk number 0 and the cleared spanned flag show in the same way that no
  // trace of the set is left.
  EXPECT_EQ(r.worker.ArchiveDataStart, 0u);
  EXPECT_EQ(r.worker.LastDiskNumber, 0);
  EXPECT_FALSE(r.worker.IsSpanned);
  RecordingWorker ref;
  ref.worker.AssignZipFileName(reference);
  // The archive comment lies behind the end record and is no entry, so it is compared separately,
  // through a second worker that opened the reference.
  EXPECT_EQ(r.worker.NewComment, ref.worker.NewComment);
}

// The basic case, with checks on the worker after success too: the output name is untouched, both
// file handles are closed and the progress flag is cleared, so that the worker does not hold on to
// the parts.
TEST(Join, CompatibleSetFromZipS) {
  ZipSplitSet set;
  ASSERT_GE(set.parts.size(), 3u);
  std::string last = ReadAll(set.parts.back());
  // The search runs from the back because the archive comment follows the record, and entry data
  // further up could hold the same four bytes. From the signature, the two bytes at +4 give this
  // disk's number and those at +6 the disk on which the directory starts.
  std::size_t end = last.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(Get16(last, end + 6), Get16(last, end + 4));  // directory starts on an earlier part
  PartsSnapshot before(set.parts);
  RecordingWorker r;
  // SpanOptions is a set of bits indexed by the option's value, hence the shift. This option
  // selects the z01, z02 naming; the numbered set in the next test is joined without it.
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  std::string out = set.dir / "joined.zip";
  ASSERT_EQ(r.worker.ReadSpan(set.dir / "set.zip", out), 0) << r.worker.ErrorMessage;
  EXPECT_EQ(out, set.dir / "joined.zip");
  before.ExpectUnchanged();
  ExpectCleanJoin(out, set.dir / "orig.zip");
  // The joined file takes over the stamp of the last part instead of the time of the join.
  EXPECT_EQ(StampOf(out), StampOf(set.parts.back()));
  // Disks count from 0, so a set of three parts ends on disk 2. The worker still describes the set
  // it read here, while a worker that opens the joined file sees 0.
  EXPECT_EQ(r.worker.LastDiskNumber, static_cast<int32_t>(set.parts.size() - 1));
  EXPECT_FALSE(r.worker.ExtractInProgress);
  EXPECT_EQ(r.worker.InputHandle(), platform::kInvalidFile);
  EXPECT_EQ(r.worker.OutputHandle, platform::kInvalidFile);
}

// Covers the other naming scheme and the other way to pick an output. The parts become num001.zip,
// num002.zip and so on, while the join is asked for num.zip, the name without a number, which none
// of the renamed parts bears.
TEST(Join, NumberedSetToATemporaryName) {
  ZipSplitSet set;
  for (std::size_t k = 0; k < set.parts.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "num%03zu.zip", k + 1);
    fs::rename(set.parts[k], set.dir / name);
  }
  ScratchDir temp;
  RecordingWorker r;
  r.worker.TempDir = temp.Path();
  std::string out = set.dir.Path() + "/";  // a directory: the join picks a temporary name
  ASSERT_EQ(r.worker.ReadSpan(set.dir / "num.zip", out), 0) << r.worker.ErrorMessage;
  // ReadSpan writes the name it picked back into out, in the worker's own path form, so it has to
  // be turned into a host path before the file system functions can use it.
  std::string host_out = platform::HostPath(out);
  EXPECT_EQ(fs::path(host_out).parent_path(), fs::path(temp.Path()));
  EXPECT_EQ(fs::path(host_out).extension(), ".zip");
  ExpectCleanJoin(host_out, set.dir / "orig.zip");
}

// Every disk carries a file of the same name, set.zip, and only the volume label tells them apart.
// Folders stand in for the disks and the scoped drive layer makes the worker see them as drive A.
TEST(Join, SpannedDisks) {
  ZipSplitSet set;
  platform::RemovableDriveStandIn drive('A');
  platform::ScopedDriveLayer scope(&drive);
  std::vector<platform::RemovableDriveStandIn::Disk> disks;
  for (std::size_t k = 0; k < set.parts.size(); ++k) {
    std::string d = set.dir / ("disk" + std::to_string(k + 1));
    fs::create_directory(d);
    fs::copy_file(set.parts[k], d + "/set.zip");
    char label[32];
    std::snprintf(label, sizeof label, "PKBACK# %03zu", k + 1);
    disks.push_back({label, d, 0, 1 << 20});
  }
  // The first disk is in the drive at the start although the end record is on the last one, so the
  // join cannot get anywhere without asking for a change.
  drive.Insert(disks.front());
  RecordingWorker r;
  r.worker.Unattended = false;
  int prompts = 0;
  r.worker.OnGetNextDisk = [&](zip::TObject *, int32_t seq, int32_t, std::string, bool &abort) {
    ++prompts;
    // A sequence number of 0 asks for the last disk, other values count from 1. With three disks,
    // 0 inserts disks[2], 1 inserts disks[0] and 2 inserts disks[1].
    drive.Insert(disks[seq == 0 ? disks.size() - 1 : static_cast<std::size_t>(seq - 1)]);
    abort = false;
  };
  std::string out = set.dir / "joined.zip";
  ASSERT_EQ(r.worker.ReadSpan("A:\\set.zip", out), 0) << r.worker.ErrorMessage;
  // A lower bound, not an exact count: the last disk is needed first for the directory, then the
  // parts in order for their data, and the test leaves room for a further prompt.
  EXPECT_GE(prompts, static_cast<int>(set.parts.size()));
  ExpectCleanJoin(set.dir / "joined.zip", set.dir / "orig.zip");
}

// zip -s sets that carry zip64 records: more than 65535 entries (the end record's count marked,
// the figures in zip64 end records) and zip64 forced (zip64 blocks in the headers, the end
// record's offset marked). Each joins into a file the peers and the reader list as the same
// archive in one file.
TEST(Join, ZipSSetsWithZip64Records) {
  for (const char *recipe : {"many_split", "zip64_split"}) {
    SCOPED_TRACE(recipe);
    ScratchDir dir;
    ASSERT_TRUE(MakeToolArchives(dir, recipe));
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    std::string out = dir / "joined.zip";
    ASSERT_EQ(r.worker.ReadSpan(dir / "set.zip", out), 0) << r.worker.ErrorMessage;
    ExpectCleanJoin(out, dir / "orig.zip");
    RecordingWorker joined, orig;
    joined.worker.AssignZipFileName(out);
    orig.worker.AssignZipFileName(dir / "orig.zip");
    // ASSERT is needed here: the loop below indexes both lists by the same i and would run past
    // the end of the shorter one.
    ASSERT_EQ(joined.worker.DirEntries.size(), orig.worker.DirEntries.size());
    for (std::size_t i = 0; i < orig.worker.DirEntries.size(); ++i)
      ASSERT_EQ(joined.worker.DirEntries[i]->EntryName, orig.worker.DirEntries[i]->EntryName) << i;
    // zip64 end records and their locator before the end record.
    std::string bytes = ReadAll(out);
    // An end record without a comment is 22 bytes, so these offsets hold as long as the recipes
    // write no archive comment. In front of it lie the locator of 20 bytes and the zip64 end
    // record of 56, which therefore starts 20 + 56 = 76 bytes before the end record.
    std::size_t end = bytes.size() - 22;
    ASSERT_EQ(Get32(bytes, end), 0x06054B50u);
    EXPECT_EQ(Get32(bytes, end - 20), 0x07064B50u);
    EXPECT_EQ(Get32(bytes, end - 76), 0x06064B50u);
    if (std::string(recipe) == "many_split") {
      // 70000 does not fit a 16-bit count, so the plain end record has to hold the mark 0xFFFF and
      // the true number can only come from the zip64 end record.
      EXPECT_EQ(joined.worker.DirEntries.size(), 70000u);
      ExpectSameListing(WorkerListing(joined.worker), WorkerListing(orig.worker));
      EXPECT_EQ(Get16(bytes, end + 10), 0xFFFF);
    }
#ifndef _WIN32
    // The set extracts through the whole stack too.
    const char *out_dir = std::getenv("QV_OUT");
    ASSERT_NE(out_dir, nullptr);
    fs::create_directory(dir / "x");
    EXPECT_EQ(Shell(dir.Path(), std::string(out_dir) + "/quorvane unzip set.zip x '*.*' > /dev/null 2>&1"), 0);
    // Only regular files are counted, so folders made while extracting do not disturb the
    // comparison. It holds for archives in which every entry is a file.
    std::size_t files = 0;
    for (const auto &f : fs::recursive_directory_iterator(dir / "x")) files += f.is_regular_file();
    EXPECT_EQ(files, orig.worker.DirEntries.size());
#endif
  }
}

// A one-part set (spanning marker, compatible name) crafted for the cases no tool writes.
testzip::Archive OnePartSet() {
  // The cases below reach entries by index, for example entries[1] or local[2], so the order and
  // number of entries here are part of what they rely on. Append a new entry only after checking
  // the rows that mean the last one.
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "first.txt", .data = "first entry", .host = 3});
  // The middle entry carries what the others lack: a folder in its name, a longer run of data, a
  // comment and an extra field. The extra is a two-byte id, the length 8 and eight bytes, 12 in
  // all; the explicit count 4 is needed because the header holds a zero byte.
  a.entries.push_back({.name = "Dir/Second.TXT", .data = std::string(30000, 's'), .host = 3,
                       .comment = "entry comment", .extra = std::string("\xFE\xCA\x08\x00", 4) + std::string(8, 'x')});
  a.entries.push_back({.name = "third.bin", .data = "third", .host = 3});
  a.comment = "archive comment";
  return a;
}

// The edit runs on the finished bytes, with offsets taken before it, so an edit that changes a
// length leaves the offsets behind that place stale. The output name is returned through out
// because the join may rewrite it.
int32_t JoinCrafted(const ScratchDir &dir, const testzip::Archive &a, RecordingWorker &r, std::string &out,
                    const std::function<void(std::string &, const testzip::Layout &)> &edit = nullptr) {
  testzip::Layout lay;
  std::string bytes = testzip::Build(a, &lay);
  if (edit) edit(bytes, lay);
  WriteAll(dir / "c.zip", bytes);
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  out = dir / "out.zip";
  return r.worker.ReadSpan(dir / "c.zip", out);
}

// Each row changes the basic set before it is built, and the join must still succeed. A name of
// 255 bytes is the longest that passes here; the failure table further down has 300 bytes refused.
TEST(Join, CraftedEntriesThatNeedCare) {
  struct Case {
    const char *what;
    std::function<void(testzip::Archive &)> change;
  } cases[] = {
      {"data descriptor with local sizes of 0", [](testzip::Archive &a) { a.entries[1].descriptor = true; }},
      {"local name differs in letter case", [](testzip::Archive &a) { a.entries[1].local_name = "DIR/second.txt"; }},
      {"names of 255 bytes", [](testzip::Archive &a) { a.entries[0].name = std::string(255, 'n'); }},
      {"no entries", [](testzip::Archive &a) { a.entries.clear(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testzip::Archive a = OnePartSet();
    c.change(a);
    RecordingWorker r;
    std::string out;
    ASSERT_EQ(JoinCrafted(dir, a, r, out), 0) << r.worker.ErrorMessage;
    // The joined file is the same archive without the marker, offsets moved back by four.
    testzip::Archive plain = a;
    // The expected bytes come from the same builder with the marker switched off, so the
    // comparison covers every header and offset. Local names are reset because the plain archive
    // spells each name the same in both places.
    plain.span_marker = false;
    for (auto &e : plain.entries)
      e.local_name.reset();
    std::string expected = testzip::Build(plain);
    std::string joined = ReadAll(out);
    // The text is a plain char pointer, so one side must be a std::string: comparing two pointers
    // would compare addresses. In this row the bytes differ in the local name's letter case, but
    // both spellings are 14 bytes long, so the sizes still agree.
    if (c.what == std::string("local name differs in letter case")) {
      // Copied as found: the local header keeps its own spelling (which Python then refuses).
      EXPECT_EQ(joined.size(), expected.size());
      EXPECT_NE(joined.find("DIR/second.txt"), std::string::npos);
    } else {
      EXPECT_EQ(joined, expected);
      ExpectPeersRead(out);
    }
  }
}

// Writes the low byte first: Le(0x1234, 2) gives 34 12. The count may be at most 8, as shifting a
// 64-bit value by 64 or more is undefined.
std::string Le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// Gives the 16-byte descriptor behind entry i's data the bytes form instead, moving everything
// behind it and the offsets that point there.
void ReshapeDescriptor(std::string &zip, testzip::Layout &lay, std::size_t i, const std::string &form) {
  // The descriptor is found from behind: it ends where the next local header starts, or where the
  // directory starts for the last entry. This needs an archive built with the 16-byte descriptor
  // on entry i and no gap after it.
  std::size_t end = i + 1 < lay.local.size() ? lay.local[i + 1] : lay.central_start;
  zip.replace(end - 16, 16, form);
  std::size_t delta = form.size() - 16;  // wraps for a shorter form: offsets are moved modulo
  for (std::size_t j = 0; j < lay.central.size(); ++j) {
    // Every central header moves, as the directory lies behind all entries, but only entries after
    // i have their local header moved. lay.central[j] must be updated before it is used below,
    // because the bytes in zip have already shifted. For a 12-byte form the delta is -4 modulo the
    // word size, and the cast to 32 bits makes an offset of 100 come out as 96.
    lay.central[j] += delta;
    if (j > i) {
      lay.local[j] += delta;
      Put32(zip, lay.central[j] + 42, static_cast<std::uint32_t>(Get32(zip, lay.central[j] + 42) + delta));
    }
  }
  lay.central_start += delta;
  lay.end_record += delta;
  // The field at +16 is the directory's offset. The directory's size at +12 stays valid, since the
  // directory moves without growing.
  Put32(zip, lay.end_record + 16, static_cast<std::uint32_t>(Get32(zip, lay.end_record + 16) + delta));
}

// Data descriptors with and without signature, with 4- and 8-byte sizes: each is copied whole,
// its length told from the directory's CRC and sizes.
TEST(Join, DataDescriptorsOfEveryForm) {
  const std::string sig("PK\x07\x08", 4);
  // A zip64 block: id 1, length 16, then two 8-byte fields of zero.
  const std::string zip64_local = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
  struct Case {
    const char *what;
    std::string data;
    bool zip64_block;  // a zip64 block in the headers: 8-byte sizes preferred
    bool signature;
    bool wide;
  } cases[] = {
      {"signature, 4-byte sizes", "some data", false, true, false},
      {"no signature, 4-byte sizes", "some data", false, false, false},
      {"signature, 8-byte sizes", "some data", true, true, true},
      {"no signature, 8-byte sizes", "some data", true, false, true},
      {"8-byte sizes without a zip64 block", "some data", false, true, true},
      {"4-byte sizes despite a zip64 block", "some data", true, true, false},
      // Sizes of 0 read the same in both widths up to where the 4-byte form ends: the bytes
      // read on past it belong to the next header.
      {"empty entry, 4-byte sizes despite a zip64 block", "", true, true, false},
      {"empty entry, no signature, 4-byte sizes despite a zip64 block", "", true, false, false},
      {"empty entry, 8-byte sizes", "", true, false, true},
  };
  for (const Case &c : cases) {
    for (std::size_t at : {std::size_t{0}, std::size_t{2}}) {  // before another entry, before the directory
      SCOPED_TRACE(std::string(c.what) + (at == 0 ? ", first entry" : ", last entry"));
      testzip::Archive a = OnePartSet();
      a.entries[at].data = c.data;
      a.entries[at].descriptor = true;
      if (c.zip64_block) a.entries[at].extra = zip64_local;
      std::uint64_t size = c.data.size();
      // The four shapes are 16 or 12 bytes with narrow sizes and 24 or 20 with wide ones, where
      // the longer of each pair has the signature. An empty entry without a signature is the
      // hardest to tell: its CRC is 0 too, so the narrow form is 12 zero bytes and the wide one
      // 20, and only the bytes from the thirteenth on decide.
      std::string form = (c.signature ? sig : "") + Le(testzip::Crc32(c.data), 4) + Le(size, c.wide ? 8 : 4) +
                         Le(size, c.wide ? 8 : 4);
      testzip::Archive plain = a;
      plain.span_marker = false;
      testzip::Layout set_layout, plain_layout;
      // Both archives need a layout of their own because the set is four bytes longer at the
      // front. They get the same descriptor, so a join that copied too few or too many bytes shows
      // up as a difference in the comparison.
      std::string set = testzip::Build(a, &set_layout), expected = testzip::Build(plain, &plain_layout);
      ReshapeDescriptor(set, set_layout, at, form);
      ReshapeDescriptor(expected, plain_layout, at, form);
      ScratchDir dir;
      WriteAll(dir / "c.zip", set);
      RecordingWorker r;
      r.worker.SpanOptions = 1u << zip::spCompatName;
      std::string out = dir / "out.zip";
      ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0) << r.worker.ErrorMessage;
      EXPECT_EQ(ReadAll(out), expected);
      ExpectPeersRead(out);
    }
  }
}

// An archive may hold several entries of one name: each keeps its own local header and data,
// in the joined file too.
TEST(Join, EntriesOfOneNameKeepTheirOwnData) {
  // Three names are equal and one differs only in case. As the join accepts a local name in
  // another letter case, a lookup by name alone would find several candidates here; the differing
  // data and lengths reveal a mix-up.
  ScratchDir dir;
  testzip::Archive a;
  a.span_marker = true;
  a.entries.push_back({.name = "same.txt", .data = "first copy", .host = 3});
  a.entries.push_back({.name = "other.txt", .data = "in between", .host = 3});
  a.entries.push_back({.name = "SAME.txt", .data = "second copy, longer", .host = 3});
  a.entries.push_back({.name = "same.txt", .data = "third copy", .host = 3});
  RecordingWorker r;
  std::string out;
  ASSERT_EQ(JoinCrafted(dir, a, r, out), 0) << r.worker.ErrorMessage;
  testzip::Archive plain = a;
  plain.span_marker = false;
  EXPECT_EQ(ReadAll(out), testzip::Build(plain));
  RecordingWorker joined;
  joined.worker.AssignZipFileName(out);
  ASSERT_EQ(joined.worker.DirEntries.size(), 4u);
  // A set drops duplicates, so four different offsets are needed for a size of 4; two directory
  // entries pointing at one local header would leave 3.
  std::set<std::uint32_t> offsets;
  for (const auto &e : joined.worker.DirEntries) offsets.insert(std::uint32_t{e->LocalHeaderOffset});  // a copy: the field is packed
  EXPECT_EQ(offsets.size(), 4u);
#ifndef _WIN32
  // Each entry is read through its info object, not by name: a lookup by name in zipfile yields
  // the last entry of that name and would hide the first copy.
  std::string listing = ShellOutput(dir.Path(), std::string(kPython) +
                                    " -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                    "[print(i.filename, z.read(i).decode()) for i in z.infolist()]' out.zip");
  EXPECT_EQ(listing, "same.txt first copy\nother.txt in between\nSAME.txt second copy, longer\nsame.txt third copy\n");
#endif
}

// Byte surgery on the one-part set: every row ends in its message, result -7, no output.
TEST(Join, FailuresDeleteTheOutputAndLeaveTheParts) {
  using Edit = std::function<void(std::string &, const testzip::Layout &)>;
  // A row can act twice: change alters the description before the build, so the offsets include
  // it, and edit then overwrites finished bytes. The zip64 rows need both. For example, a block of
  // 4 bytes is built in, then the size field is set to 0xFFFFFFFF, which calls for 8 bytes from
  // that block. In the descriptor row, 12 bytes before the next header is the first CRC byte, just
  // behind the signature.
  struct Case {
    const char *what;
    Edit edit;
    std::function<void(testzip::Archive &)> change;
    std::int32_t message;
  } cases[] = {
      {"no spanning marker", nullptr, [](testzip::Archive &a) { a.span_marker = false; }, kMsgSpanMarker},
      {"wrong local signature", [](std::string &b, const testzip::Layout &l) { b[l.local[1]] = 'X'; }, nullptr, kMsgLocalSignature},
      {"wrong central signature", [](std::string &b, const testzip::Layout &l) { b[l.central[2]] = 'X'; }, nullptr, kMsgCentralSignature},
      {"count larger than the entries", [](std::string &b, const testzip::Layout &l) { Put16(b, l.end_record + 10, 4); },
       nullptr, kMsgReadCentral},
      {"local name not in the directory", nullptr, [](testzip::Archive &a) { a.entries[2].local_name = "other.bin"; }, kMsgLocalNotFound},
      {"name longer than 255 bytes", nullptr, [](testzip::Archive &a) { a.entries[0].name = std::string(300, 'n'); }, kMsgLocalNotFound},
      {"name longer than the scratch buffer", nullptr,
       [](testzip::Archive &a) { a.entries[0].name = std::string(20000, 'n'); }, kMsgLocalNotFound},
      {"data past the end", [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[2] + 18, 0x7FFFFFFF); },
       nullptr, kMsgReadData},
      {"local extra past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.local[2] + 28, 65535); },
       nullptr, kMsgReadLocalExtra},
      {"local name past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.local[2] + 26, 65535); },
       nullptr, kMsgReadLocalName},
      {"central extra past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 30, 65535); },
       nullptr, kMsgReadCentralExtra},
      {"central comment past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 32, 65535); },
       nullptr, kMsgReadComment},
      {"central name past the end", [](std::string &b, const testzip::Layout &l) { Put16(b, l.central[2] + 28, 65535); },
       nullptr, kMsgReadCentralName},
      {"archive comment cut short", [](std::string &b, const testzip::Layout &) { b.resize(b.size() - 5); }, nullptr, kMsgReadArchiveComment},
      // Zip64 blocks that lie: shorter than the fields the header marks, or sizes past the set.
      {"central zip64 block shorter than its marks",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.central[1] + 20, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x04\x00" "abcd", 8); }, kMsgReadCentralExtra},
      {"local zip64 block shorter than its marks",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[1] + 18, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x04\x00" "abcd", 8); }, kMsgReadLocalExtra},
      {"zip64 size past the set",
       [](std::string &b, const testzip::Layout &l) { Put32(b, l.local[1] + 18, 0xFFFFFFFF); Put32(b, l.local[1] + 22, 0xFFFFFFFF); },
       [](testzip::Archive &a) { a.entries[1].extra = std::string("\x01\x00\x10\x00", 4) + Le(30000, 8) + Le(std::uint64_t{1} << 40, 8); },
       kMsgReadData},
      {"data descriptor that matches no form",
       [](std::string &b, const testzip::Layout &l) { b[l.local[2] - 12] ^= 1; },
       [](testzip::Archive &a) { a.entries[1].descriptor = true; }, kMsgReadDescriptor},
      {"part beyond the last one", [](std::string &b, const testzip::Layout &l) { Put16(b, l.end_record + 6, 2); Put16(b, l.end_record + 4, 2); },
       nullptr, kMsgInputMissing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testzip::Archive a = OnePartSet();
    if (c.change) c.change(a);
    RecordingWorker r;
    std::string out;
    testzip::Layout lay;
    // The steps are spelled out instead of calling JoinCrafted because the snapshot has to be
    // taken between writing the set and joining it.
    std::string bytes = testzip::Build(a, &lay);
    if (c.edit) c.edit(bytes, lay);
    WriteAll(dir / "c.zip", bytes);
    PartsSnapshot before({dir / "c.zip"});
    r.worker.SpanOptions = 1u << zip::spCompatName;
    out = dir / "out.zip";
    EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
    EXPECT_EQ(r.worker.ErrorCode, c.message) << r.worker.ErrorMessage;
    // A failed join clears the output name, so the check for a leftover file has to use the fixed
    // path and not out.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
    before.ExpectUnchanged();
    EXPECT_FALSE(r.worker.ExtractInProgress);
  }
}

// The rows fail because of the output, not the set. Since another extension is turned into .zip,
// c.bin ends up naming c.zip, the archive being read, and must be refused just like the direct
// name.
TEST(Join, OutputProblems) {
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  PartsSnapshot before({dir / "c.zip"});
  struct Case {
    const char *what;
    std::string output;
    std::string temp_dir;
    std::int32_t message;
  } cases[] = {
      {"directory that does not exist", dir / "missing/out.zip", "", kMsgCreateOutput},
      {"the archive itself", dir / "c.zip", "", kMsgCreateOutput},
      {"the archive under another extension", dir / "c.bin", "", kMsgCreateOutput},
      {"temporary directory that does not exist", dir.Path() + "/", dir / "missing", kMsgNoTempFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    r.worker.TempDir = c.temp_dir;
    // A copy, because ReadSpan changes its output argument and the row is const.
    std::string out = c.output;
    EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
    EXPECT_EQ(r.worker.ErrorCode, c.message);
    before.ExpectUnchanged();
  }
  // An existing output is replaced; another extension becomes .zip.
  WriteAll(dir / "old.bin", "old");
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  r.worker.HowToDelete = zip::htdFinal;
  std::string out = dir / "old.bin";
  ASSERT_EQ(r.worker.ReadSpan(dir / "c.zip", out), 0);
  // The caller learns the changed name through out. The old file goes although the joined one
  // bears another name, so the name the caller passed in no longer exists afterwards.
  EXPECT_EQ(out, dir / "old.zip");
  EXPECT_FALSE(fs::exists(dir / "old.bin"));
  ExpectPeersRead(out);
}

TEST(Join, CancelAndMissingSet) {
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  int checks = 0;
  // The first four checks pass and the fifth cancels, so the join is stopped after it has begun.
  // The set must be large enough to cause at least five checks, or the join would finish and the
  // test fail.
  r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = ++checks > 4; };
  std::string out = dir / "out.zip";
  EXPECT_EQ(r.worker.ReadSpan(dir / "c.zip", out), -7);
  EXPECT_EQ(r.worker.ErrorCode, kMsgCanceled);
  EXPECT_FALSE(fs::exists(dir / "out.zip"));
  RecordingWorker m;
  // The name is set again because the canceled join cleared it. A set that cannot be opened
  // returns -9, unlike the -7 of a join that failed or was canceled.
  out = dir / "out.zip";
  EXPECT_EQ(m.worker.ReadSpan(dir / "none.zip", out), -9);
  EXPECT_EQ(m.worker.ErrorCode, kMsgZipNotOpened);
  EXPECT_FALSE(fs::exists(dir / "out.zip"));
}

TEST(Join, FailedJoinKeepsTheExistingOutput) {
  // The file a named output would replace stays as it was when the join fails: it goes only
  // once the joined archive is complete, whatever the output's extension.
  ScratchDir dir;
  WriteAll(dir / "c.zip", testzip::Build(OnePartSet()));
  struct Case {
    const char *what;
    std::string archive;
    const char *output;
    bool cancel;
  } cases[] = {
      {"canceled", dir / "c.zip", "kept.zip", true},
      {"canceled, another extension", dir / "c.zip", "kept.bin", true},
      {"no set", dir / "none.zip", "kept.zip", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each row, so that a row that destroys the file cannot affect the next.
    WriteAll(dir / c.output, "precious");
    RecordingWorker r;
    r.worker.SpanOptions = 1u << zip::spCompatName;
    r.worker.HowToDelete = zip::htdFinal;
    int checks = 0;
    // In the row without cancel the left side is false, so the counter does not move and the
    // failure comes from the missing set alone.
    r.worker.OnCheckTerminate = [&](zip::TObject *, bool &abort) { abort = c.cancel && ++checks > 4; };
    std::string out = dir / c.output;
    // Any negative result will do here, as the rows fail in different ways: -7 for a canceled
    // join, -9 for a missing set.
    EXPECT_LT(r.worker.ReadSpan(c.archive, out), 0);
    ASSERT_TRUE(fs::exists(dir / c.output));
    EXPECT_EQ(ReadAll(dir / c.output), "precious");
  }
}

TEST(Join, PartsWhoseDataNeverEnds) {
  // Every part claims more data than the whole set holds: the copy runs through the parts
  // once and stops at the last one, with an output no larger than the parts.
  ZipSplitSet set;
  std::string first = ReadAll(set.parts[0]);
  // The 4 skips the spanning marker at the front of the first part, and 18 is the field's place in
  // the local header. 0xFFFFFFF0 lies just below the mark 0xFFFFFFFF, so it counts as a real size
  // of almost 4 GiB and does not lead to a zip64 block.
  Put32(first, 4 + 18, 0xFFFFFFF0);  // the first local header's compressed size
  WriteAll(set.parts[0], first);
  RecordingWorker r;
  r.worker.SpanOptions = 1u << zip::spCompatName;
  std::uint64_t total = 0;
  for (const auto &p : set.parts) total += fs::file_size(p);
  std::uint64_t written = 0;
  r.worker.OnProgress = [&](zip::TObject *, zip::ProgressType type, const std::string &, int32_t size) {
    // The sizes reported as extra bytes are added up, to bound the work done even though the
    // output is gone afterwards. The cast keeps a size of 2 GiB or more, which arrives as a
    // negative int32_t, from being extended to a huge 64-bit number.
    if (type == zip::ptExtraBytes) written += static_cast<std::uint32_t>(size);
  };
  std::string out = set.dir / "out.zip";
  EXPECT_EQ(r.worker.ReadSpan(set.dir / "set.zip", out), -7);
  EXPECT_EQ(r.worker.ErrorCode, kMsgReadData);
  EXPECT_LE(written, total);
  EXPECT_FALSE(fs::exists(set.dir / "out.zip"));
}

// The central header edits of a join: an offset that does not fit goes into the zip64 block,
// after the sizes the header marks; a block the header needs no more loses the fields.
TEST(JoinRecords, CentralHeaderOffsetsPastFourGiB) {
  // Builds a zip64 extra block: id 1, the length of the fields, then the fields. block(Le(far, 8))
  // is 01 00 08 00 followed by 89 67 45 23 01 00 00 00.
  auto block = [](const std::string &fields) {
    return std::string("\x01\x00", 2) + Le(fields.size(), 2) + fields;
  };
  // The literal is split before "ab" because a and b are hex digits and would otherwise be read as
  // part of the \x00 escape.
  const std::string other = std::string("\xFE\xCA\x02\x00" "ab", 6);
  const std::uint64_t far = 0x1'2345'6789;
  // A zip64 block holds only the fields whose header value is a mark, in a fixed order: sizes,
  // offset, disk. In the row with a marked offset and disk the block has 8 + 8 + 4 = 20 bytes; the
  // new offset 0x40 fits the header, so only the size 9 stays. In the last row the extra is
  // already 65532 bytes, and a new block of 12 would pass the 65535 that the length field can
  // hold.
  struct Case {
    const char *what;
    std::uint32_t unpacked, offset;  // header fields as read
    std::uint16_t disk;
    std::string extra;
    std::uint64_t new_offset;
    zip::CentralRebase result;
    std::string extra_after;
    std::uint32_t offset_after;
    std::uint16_t needed_after;
  } cases[] = {
      {"fits: the extra stays", 5, 7, 3, other, 0x1000, zip::CentralRebase::kDone, other, 0x1000, 20},
      {"past 4 GiB: a new block in front", 5, 7, 3, other, far, zip::CentralRebase::kDone,
       block(Le(far, 8)) + other, 0xFFFFFFFF, 45},
      {"at the mark itself", 5, 7, 0, "", 0xFFFFFFFF, zip::CentralRebase::kDone, block(Le(0xFFFFFFFF, 8)),
       0xFFFFFFFF, 45},
      {"past 4 GiB: the block's size kept, the offset after it", 0xFFFFFFFF, 7, 0,
       other + block(Le(far + 1, 8)), far, zip::CentralRebase::kDone, other + block(Le(far + 1, 8) + Le(far, 8)),
       0xFFFFFFFF, 45},
      {"fits: a marked offset and disk leave the block", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF,
       block(Le(9, 8) + Le(8, 8) + Le(2, 4)) + other, 0x40, zip::CentralRebase::kDone, block(Le(9, 8)) + other, 0x40, 20},
      {"fits: a block of a marked offset alone goes", 5, 0xFFFFFFFF, 0, block(Le(8, 8)), 0x40,
       zip::CentralRebase::kDone, "", 0x40, 20},
      {"block shorter than the marks", 0xFFFFFFFF, 7, 0, block("abcd"), far, zip::CentralRebase::kShortZip64,
       block("abcd"), 7, 20},
      {"no room left for the offset", 5, 7, 0, std::string("\xFE\xCA\xF8\xFF", 4) + std::string(0xFFF8, 'x'), far,
       zip::CentralRebase::kTooLong, "", 7, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> header(46, 0);
    // The 46 fixed bytes of a central header, built as a string because the Put helpers work on
    // one. The compressed size at +20 stays 0, so of the two sizes only the unpacked one at +24
    // can be marked.
    std::string h(46, '\0');
    Put16(h, 6, 20);
    Put32(h, 24, c.unpacked);
    Put16(h, 30, static_cast<std::uint16_t>(c.extra.size()));
    Put16(h, 34, c.disk);
    Put32(h, 42, c.offset);
    header.assign(h.begin(), h.end());
    std::vector<std::uint8_t> extra(c.extra.begin(), c.extra.end());
    ASSERT_EQ(zip::RebaseCentralEntry(header, extra, c.new_offset), c.result);
    std::string after(header.begin(), header.end());
    std::string extra_after(extra.begin(), extra.end());
    // When there is no room, the extra must stay as it was, so the row's own input is the expected
    // value and its empty extra_after is not used.
    EXPECT_EQ(extra_after, c.result == zip::CentralRebase::kTooLong ? c.extra : c.extra_after);
    EXPECT_EQ(Get32(after, 42), c.offset_after);
    // Checked for failures too: the length in the header and the extra itself must agree in every
    // outcome. The disk becomes 0 only on success, as the joined file has a single disk.
    EXPECT_EQ(Get16(after, 30), extra.size());
    EXPECT_EQ(Get16(after, 34), c.result == zip::CentralRebase::kDone ? 0 : c.disk);
    EXPECT_EQ(Get16(after, 6), c.needed_after);
  }
}

// The end of a joined archive: zip64 end records from 65535 entries or a figure of 4 GiB on,
// or when the set had them; the end record then holds the marks where a figure does not fit.
TEST(JoinRecords, EndRecordsOfTheJoinedFile) {
  // The length tells which records are expected: 22 is the end record alone, 98 adds the zip64 end
  // record of 56 and the locator of 20. Marks are set field by field: with 65535 entries the count
  // is marked while size 100 and offset 200 stay readable. 65534 is the last count without zip64
  // records.
  struct Case {
    const char *what;
    std::uint64_t entries, size, offset;
    bool zip64_wanted;
    std::size_t length;
    std::uint16_t count;
    std::uint32_t size_field, offset_field;
  } cases[] = {
      {"small", 65534, 100, 200, false, 22, 65534, 100, 200},
      {"65535 entries", 65535, 100, 200, false, 98, 0xFFFF, 100, 200},
      {"directory past 4 GiB", 3, 100, 0x1'0000'0000, false, 98, 3, 100, 0xFFFFFFFF},
      {"directory of 4 GiB", 3, 0xFFFFFFFF, 200, false, 98, 3, 0xFFFFFFFF, 200},
      {"the set had zip64 records", 3, 100, 200, true, 98, 3, 100, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zip::EndRecord record;
    record.Raw[0] = 'P', record.Raw[1] = 'K', record.Raw[2] = 5, record.Raw[3] = 6;
    // Disk numbers other than 0 go in, so the check for zeros below proves that they are rewritten
    // and not merely copied.
    record.ThisDisk = record.CentralDisk = 4;
    record.TotalEntries = c.entries;
    // The comment's length is carried over while its bytes are not part of the result, as the
    // exact length check shows; the comment has to be written after these records.
    record.CommentLength = 7;
    std::vector<std::uint8_t> out = zip::JoinedEndRecords(record, c.size, c.offset, c.zip64_wanted);
    ASSERT_EQ(out.size(), c.length);
    std::string b(out.begin(), out.end());
    std::size_t end = b.size() - 22;
    EXPECT_EQ(Get32(b, end), 0x06054B50u);
    EXPECT_EQ(Get32(b, end + 4), 0u);  // both disks
    EXPECT_EQ(Get16(b, end + 8), c.count);
    EXPECT_EQ(Get16(b, end + 10), c.count);
    EXPECT_EQ(Get32(b, end + 12), c.size_field);
    EXPECT_EQ(Get32(b, end + 16), c.offset_field);
    EXPECT_EQ(Get16(b, end + 20), 7);
    if (c.length == 22) continue;
    // The 44 is the size of the zip64 end record without its first 12 bytes, the signature and
    // this size field: 56 - 12. Then come the two version fields, both disks as 0 and the entry
    // count twice, for this disk and in total.
    EXPECT_EQ(b.substr(0, 56), std::string("PK\x06\x06", 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 8) +
                                   Le(c.entries, 8) + Le(c.entries, 8) + Le(c.size, 8) + Le(c.offset, 8));
    // The zip64 end record directly follows the directory, so the locator points at offset plus
    // size: 200 + 100 = 300 in the first row that has one. The closing 1 is the number of disks.
    EXPECT_EQ(b.substr(56, 20), std::string("PK\x06\x07", 4) + Le(0, 4) + Le(c.offset + c.size, 8) + Le(1, 4));
  }
}

// Runs the built program, found through QV_OUT, in the set's folder. It covers what the worker
// tests cannot see: exit codes, the text and JSON listings, and the wording on the error stream.
TEST(Join, CommandLine) {
  const char *out_dir = std::getenv("QV_OUT");
  ASSERT_NE(out_dir, nullptr);
  std::string q = std::string(out_dir) + "/quorvane";
  ZipSplitSet set;
  EXPECT_EQ(Shell(set.dir.Path(), q + " join set.zip joined.zip > /dev/null"), 0);
  ExpectCleanJoin(set.dir / "joined.zip", set.dir / "orig.zip");
  std::string json = ShellOutput(set.dir.Path(), q + " list joined.zip --json");
  EXPECT_NE(json.find("\"ok\":true,\"archive_data_start\":0,\"last_disk_number\":0"), std::string::npos) << json.substr(0, 200);
  EXPECT_NE(json.find("\"messages\":[]"), std::string::npos);
  std::string text = ShellOutput(set.dir.Path(), q + " list -l set.zip");
  // 150000 bytes are 146.48 KiB, shown as 146K. The newline in front ties the match to the start
  // of a row, and the same entry's exact size is checked in the JSON listing below.
  EXPECT_NE(text.find("\n146K "), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("  t/big.bin\n"), std::string::npos) << text.substr(0, 400);
  json = ShellOutput(set.dir.Path(), q + " list --json set.zip");
  EXPECT_NE(json.find("\"unpacked_size64\":150000,"), std::string::npos) << json.substr(0, 400);
  EXPECT_NE(text.find("\n\nset comment\n"), std::string::npos);
  WriteAll(set.dir / "bad.zip", "no archive here, only text");
  EXPECT_EQ(Shell(set.dir.Path(), q + " list bad.zip 2> err.txt"), 1);
  // Comparing the whole stream shows that the plain listing prints one line without a message
  // number; the number in brackets appears with -v.
  EXPECT_EQ(ReadAll(set.dir / "err.txt"), "quorvane: bad.zip: This archive is not a valid Zip archive\n");
  EXPECT_EQ(Shell(set.dir.Path(), q + " list -v bad.zip 2> err.txt"), 1);
  EXPECT_NE(ReadAll(set.dir / "err.txt").find("(11036)"), std::string::npos);
  EXPECT_EQ(Shell(set.dir.Path(), q + " list missing.zip 2> /dev/null"), 1);
  EXPECT_EQ(Shell(set.dir.Path(), q + " list -v 'C:\\a.zip' 2> err.txt"), 1);
  EXPECT_NE(ReadAll(set.dir / "err.txt").find("11004"), std::string::npos);
  EXPECT_EQ(Shell(set.dir.Path(), q + " join bad.zip j.zip 2> /dev/null"), 1);
  // A failed join from the command line must not leave an output behind either.
  EXPECT_FALSE(fs::exists(set.dir / "j.zip"));
}

}  // namespace
}  // namespace qv::testing
