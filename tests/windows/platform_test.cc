// The Win32 platform layer under the system's own calls (run through Wine by the cross build).
#include <gtest/gtest.h>

#include "platform/win32/system.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/exceptions.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/palette.h"
#include "platform/process.h"
#include "platform/system_state.h"
#include "platform/temp_files.h"
#include "platform/trash.h"

namespace qv::platform {
namespace {

// A fresh directory under the system's temporary directory, removed with its files.
class TempDir {
 public:
  // Counts up from the process id until a directory can be created, so a name left by an earlier
  // run is passed over.
  TempDir() {
    std::string base = SystemTempDirectory();
    for (unsigned n = GetCurrentProcessId();; ++n) {
      // No delimiter is added, because the system's temporary directory already ends in one; the
      // temporary file test checks that.
      path_ = base + "qvwin" + std::to_string(n);
      if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
  }
  // Deletes files only. A test that makes a subdirectory must remove it itself, or
  // RemoveDirectoryA fails on the directory that is not empty.
  ~TempDir() {
    for (const std::string &name : ListDirectory(path_)) ::DeleteFileA((path_ + "\\" + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  const std::string &path() const { return path_; }
  // Binary mode writes the content byte for byte, without turning line feeds into pairs. The
  // default content makes the file non-empty.
  std::string File(const std::string &name, const std::string &content = "x") const {
    std::string p = path_ + "\\" + name;
    FILE *f = std::fopen(p.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return p;
  }

 private:
  std::string path_;
};

TEST(Win32Files, ExistenceDirectoriesAndDeletion) {
  TempDir dir;
  std::string file = dir.File("a.txt");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path()));
  // Either delimiter reaches the same file.
  std::string forward = file;
  for (char &c : forward)
    if (c == '\\') c = '/';
  EXPECT_TRUE(FileExists(forward));
  EXPECT_TRUE(SameFile(file, forward));
  EXPECT_TRUE(CreateDir(dir.path() + "\\sub"));
  // An existing directory counts as failure, and so does a missing parent in the next check:
  // CreateDir makes one level and no more.
  EXPECT_FALSE(CreateDir(dir.path() + "\\sub"));
  EXPECT_FALSE(CreateDir(dir.path() + "\\missing\\sub"));
  // TempDir's destructor deletes no subdirectories, so this one goes first.
  RemoveDirectoryA((dir.path() + "\\sub").c_str());
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
  // A colon prefix that is no drive letter leads nowhere.
  EXPECT_FALSE(FileExists("1:\\a.txt"));
}

TEST(Win32Files, ReadsWritesStampsAndSeeksPastFourGigabytes) {
  TempDir dir;
  std::string path = dir.path() + "\\big.bin";
  FileHandle h = CreateFileWrite(path);
  ASSERT_NE(h, kInvalidFile);
  EXPECT_EQ(WriteFile(h, "head", 4), 4);
  // 5 * 2^30 + 3 = 5368709123. The shift is done in 64 bits, since an int would overflow.
  const int64_t beyond = (int64_t{5} << 30) + 3;  // beyond what 32 bits can seek to
  EXPECT_EQ(SeekFile(h, kSeekBegin, beyond), beyond);
  EXPECT_EQ(WriteFile(h, "tail", 4), 4);
  // Four bytes written at the offset put the end at 5368709127; going back four from there returns
  // to the start of "tail".
  EXPECT_EQ(SeekFile(h, kSeekEnd, 0), beyond + 4);
  EXPECT_EQ(SeekFile(h, kSeekCurrent, -4), beyond);
  // A position before the start and an origin that is none of the three (7) both answer -1.
  EXPECT_EQ(SeekFile(h, kSeekBegin, -1), -1);
  EXPECT_EQ(SeekFile(h, 7, 0), -1);
  FileStamp stamp{1600000000, 123456700};
  // Set after the last write, as a later write would move the time again.
  EXPECT_TRUE(SetFileStamp(h, stamp));
  CloseFile(h);
  // CloseFile also resets the caller's handle, so the variable can be used again below.
  EXPECT_EQ(h, kInvalidFile);

  FileStamp read_back;
  // Read by path once the file is closed, and further down through an open handle; both must
  // return the stamp that was set.
  ASSERT_TRUE(GetPathStamp(path, read_back));
  EXPECT_EQ(read_back, stamp);
  h = OpenFileRead(path);
  ASSERT_NE(h, kInvalidFile);
  char buf[8] = {};
  EXPECT_EQ(ReadFile(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "head");
  EXPECT_EQ(SeekFile(h, kSeekBegin, beyond), beyond);
  EXPECT_EQ(ReadFile(h, buf, 8), 4);  // short only at the end
  EXPECT_EQ(std::string(buf, 4), "tail");
  ASSERT_TRUE(GetFileStamp(h, read_back));
  EXPECT_EQ(read_back, stamp);
  CloseFile(h);
  EXPECT_EQ(OpenFileRead(dir.path()), kInvalidFile);  // a directory is no file to read
  EXPECT_EQ(OpenFileRead(dir.path() + "\\missing"), kInvalidFile);
  ::DeleteFileA(path.c_str());
}

TEST(Win32Files, AtomicReplacementAndWholeReads) {
  TempDir dir;
  std::string path = dir.File("r.bin", "old");
  std::vector<uint8_t> a = {'n', 'e'}, b = {'w'};
  // The chunks are written one after another: "ne" and "w" replace "old" with "new".
  ReplaceFileAtomically(path, {a, b});
  std::vector<uint8_t> back = ReadWholeFile(path);
  EXPECT_EQ(std::string(back.begin(), back.end()), "new");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"r.bin"});  // no temporary left
  EXPECT_THROW(ReadWholeFile(dir.path() + "\\missing"), EFOpenError);
  // A missing folder and a target that is itself a directory raise the creation error, while
  // reading a missing file raises the opening error.
  EXPECT_THROW(ReplaceFileAtomically(dir.path() + "\\missing\\x", {a}), EFCreateError);
  EXPECT_THROW(ReplaceFileAtomically(dir.path(), {a}), EFCreateError);
}

TEST(Win32Drives, TypesLettersLabelsAndSpace) {
  DriveLayer &d = Drives();
  uint32_t letters = d.PresentDriveLetters();
  // Bit 0 stands for A, so C is bit 2.
  EXPECT_NE(letters & (1u << ('C' - 'A')), 0u);
  EXPECT_EQ(d.TypeOf("C:\\"), DriveType::kFixed);
  EXPECT_EQ(d.TypeOf("c:\\windows"), DriveType::kFixed);
  EXPECT_EQ(d.TypeOf("1:\\"), DriveType::kNoRootDir);
  // A letter that is not present has no root directory.
  for (char l = 'Y'; l >= 'D'; --l) {
    // Looks down from Y for the first letter not in use, checks that one and stops. If all from Y
    // to D are in use, nothing is checked.
    if (letters & (1u << (l - 'A'))) continue;
    EXPECT_EQ(d.TypeOf(std::string(1, l) + ":\\"), DriveType::kNoRootDir) << l;
    std::string label;
    int error = 0;
    EXPECT_FALSE(d.ReadVolumeLabel(std::string(1, l) + ":\\", label, error));
    EXPECT_NE(error, 0);
    break;
  }
  std::string label;
  // Starts at -1 so that the 0 expected below proves the call wrote it.
  int error = -1;
  EXPECT_TRUE(d.ReadVolumeLabel("C:\\", label, error));
  EXPECT_EQ(error, 0);
  EXPECT_LE(label.size(), 255u);
  int64_t free_bytes = 0, total = 0;
  TempDir dir;
  // A file's path is enough; the caller need not reduce it to the root.
  ASSERT_TRUE(d.DiskSpace(dir.File("f"), free_bytes, total));
  EXPECT_GT(total, 0);
  EXPECT_GE(total, free_bytes);
  // Forward slashes become backslashes, and a network path stays as it is.
  EXPECT_EQ(d.HostPath("C:/a/b"), "C:\\a\\b");
  EXPECT_EQ(d.HostPath("\\\\server\\share\\f"), "\\\\server\\share\\f");
  EXPECT_TRUE(HasDriveLetter("z:x"));
  EXPECT_FALSE(HasDriveLetter("\\\\server\\share"));
}

TEST(Win32Drives, ErrorModeIsTheSystems) {
  unsigned before = ErrorMode();
  {
    // The flag must be visible both through the layer and in the system's own mode, and the end of
    // the block must bring the old mode back.
    ScopedErrorMode mode(kSemFailCriticalErrors);
    EXPECT_NE(ErrorMode() & kSemFailCriticalErrors, 0u);
    EXPECT_NE(::GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  }
  EXPECT_EQ(ErrorMode(), before);
}

TEST(Win32TempFiles, TheSystemsUniqueNames) {
  std::string dir = SystemTempDirectory();
  EXPECT_EQ(dir.back(), '\\');
  TempDir temp;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string name;
    ASSERT_TRUE(CreateUniqueTempFile(temp.path(), "zipfile", name));
    // The extra 1 skips the backslash after the directory.
    std::string base = name.substr(temp.path().size() + 1);
    EXPECT_EQ(name.substr(0, temp.path().size() + 1), temp.path() + "\\");
    // Must stop the test on failure: the size minus 7 below would wrap round for a shorter name.
    ASSERT_GE(base.size(), 9u) << base;
    // Only the first three characters of the prefix "zipfile" are used.
    EXPECT_EQ(base.substr(0, 3), "zip");
    EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
    // Seven characters are not digits, three of prefix and four of ".tmp": "zip1A2B.tmp" has
    // eleven, which leaves "1A2B".
    std::string number = base.substr(3, base.size() - 7);
    EXPECT_GE(number.size(), 1u);
    EXPECT_LE(number.size(), 4u);
    EXPECT_EQ(number.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << number;
    EXPECT_TRUE(FileExists(name));
    // The earlier files still exist, so each new name must differ from theirs.
    for (const std::string &n : names) EXPECT_NE(n, name);
    names.push_back(name);
  }
  std::string untouched = "keep";
  // On failure the caller's string is left as it was.
  EXPECT_FALSE(CreateUniqueTempFile(temp.path() + "\\missing", "zip", untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST(Win32Trash, ShellDeletionWithAndWithoutTheRecycleBin) {
  TempDir dir;
  // Each way of deleting gets a file of its own; 0 means success, and the file must be gone from
  // its folder in both cases.
  for (bool undo : {false, true}) {
    std::string file = dir.File(undo ? "recycled.txt" : "gone.txt");
    EXPECT_EQ(ShellDeleteFile(file, undo), 0) << undo;
    EXPECT_FALSE(FileExists(file)) << undo;
  }
  EXPECT_NE(ShellDeleteFile(dir.path() + "\\missing.txt", false), 0);
}

TEST(Win32Libraries, LoadingBySearchOrderAndByPath) {
  ModuleHandle kernel = LoadModule("kernel32.dll");  // a bare name: the system directories
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(FindEntry(kernel, "GetTickCount"), nullptr);
  EXPECT_EQ(FindEntry(kernel, "NoSuchEntryPoint"), nullptr);
  std::string path = ModuleFilePath(kernel);
  EXPECT_NE(path.find("kernel32"), std::string::npos) << path;
  FreeModule(kernel);
  EXPECT_EQ(LoadModule("qv-no-such-library.dll"), nullptr);
  EXPECT_EQ(LoadModule("C:\\qv-no-such-dir\\x.dll"), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
  // A path with either delimiter is the file itself.
  std::string self = ModuleFilePath(GetModuleHandleA(nullptr));
  std::string forward = self;
  for (char &c : forward)
    if (c == '\\') c = '/';
  ModuleHandle again = LoadModule(forward);
  // Loading a module that is already in the process returns the same handle and raises its count,
  // which FreeModule then lowers.
  EXPECT_EQ(again, GetModuleHandleA(nullptr));
  FreeModule(again);
}

TEST(Win32Process, TitleDirectoriesAndMainThread) {
  // The title is the executable's name without extension, so this test and the next check depend
  // on the name of the build target.
  EXPECT_EQ(ApplicationTitle(), "win32_platform_test");
  std::string exe = ModuleFilePath(GetModuleHandleA(nullptr));
  EXPECT_EQ(ExecutableDirectory() + "\\win32_platform_test.exe", exe);
  EXPECT_EQ(CodeDirectory(), ExecutableDirectory());  // the code is linked into the executable
  // Has to come before the queries, which compare with the thread recorded here.
  RecordMainThread();
  EXPECT_TRUE(IsMainThread());
  // Starts as true, so only a real answer from the other thread can make it false.
  bool other = true;
  std::thread([&other] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(Win32CodePages, SystemConversionsAndLeadBytes) {
  EXPECT_EQ(AnsiCodePage(), static_cast<int>(GetACP()));
  // OEM 437: 0x81 is u with diaeresis, 0xB0 a shade block the ANSI page lacks.
  std::string ansi = OemToAnsi("\x81" "a");
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(AnsiToOem(ansi), "\x81" "a");
  EXPECT_EQ(AnsiToOem(OemToAnsi("plain")), "plain");
  if (GetACP() == 1252) {
    EXPECT_EQ(ansi, "\xFC" "a");
    EXPECT_EQ(OemToAnsi("\xB0"), "?");
  }
  {
    // Overrides the layer's ANSI code page for this block only; the last check of the test sees
    // the system's page back in force.
    ScopedAnsiCodePage sjis(kCodePageShiftJis);
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0xE0));
    EXPECT_FALSE(IsLeadByte(0x41));
    EXPECT_FALSE(IsLeadByte(0xA1));  // half-width katakana: single byte
    std::string s = "\x83\x5C" "a\x81";  // a character whose trail byte is "\", then a cut lead byte
    EXPECT_EQ(CharUnitLength(s, 0), 2u);
    // The bytes 83 5C, 61 and 81 make three units, as the cut lead byte counts as one by itself.
    // For the same reason the string does not end in a multi-byte character.
    EXPECT_EQ(CharUnitCount(s), 3u);
    EXPECT_FALSE(EndsWithMultiByte(s));
    EXPECT_TRUE(EndsWithMultiByte("a\x83\x5C"));
  }
  {
    ScopedAnsiCodePage utf8(kCodePageUtf8);
    EXPECT_EQ(OemToAnsi("\x81"), "\xC3\xBC");
    // U+00FC becomes the single byte 81, and the three bytes of the euro sign become one question
    // mark.
    EXPECT_EQ(AnsiToOem("\xC3\xBC\xE2\x82\xAC"), "\x81?");  // the euro sign is not in 437
    EXPECT_EQ(CharUnitCount("\xC3\xBC" "a"), 2u);
  }
  EXPECT_EQ(AnsiCodePage(), static_cast<int>(GetACP()));
}

TEST(Win32State, CursorAndMessagePump) {
  SetScreenCursor(kCursorHourGlass);
  EXPECT_EQ(ScreenCursor(), kCursorHourGlass);
  SetScreenCursor(kCursorDefault);
  EXPECT_EQ(ScreenCursor(), kCursorDefault);
  // Taken before the two calls of ProcessMessages, each of which adds one pass.
  uint64_t passes = MessagePumpPasses();
  // A thread message is taken off the queue; a quit request stays for the host's own loop.
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 0, 0);
  ProcessMessages();
  MSG msg;
  // The filter covers this one message number, so other messages in the queue cannot disturb the
  // result.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  PostQuitMessage(3);
  ProcessMessages();
  // Removed here, so that the quit request does not reach later tests on this thread.
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(MessagePumpPasses(), passes + 2);
}

TEST(Win32Palettes, StockAndHalftonePalettes) {
  const PaletteRef &stock = DefaultSystemPalette();
  ASSERT_TRUE(stock);
  // Stops the test on a wrong count, which keeps the indices below within the palette.
  ASSERT_EQ(stock->Count(), 20);
  const uint8_t expected[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                   {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                   {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                   {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ((*stock)[i].red, expected[i][0]) << i;
    EXPECT_EQ((*stock)[i].green, expected[i][1]) << i;
    EXPECT_EQ((*stock)[i].blue, expected[i][2]) << i;
  }
  DeviceContext dc = GetScreenDC();
  ASSERT_NE(dc, 0u);
  PaletteRef halftone = CreateHalftonePalette(dc);
  ReleaseScreenDC(dc);
  ASSERT_TRUE(halftone);
  EXPECT_EQ(halftone->Count(), 256);
  // A device context of 0 gives no palette rather than a default one.
  EXPECT_EQ(CreateHalftonePalette(0), nullptr);
  // The nearest-index rule: the smallest distance, the lowest index among equals.
  std::vector<PaletteEntry> e = {{10, 10, 10, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // Entries 1 and 2 are equally near to (1, 1, 1), so the lower index wins. (9, 9, 9) is one step
  // per channel from entry 0 and nine from the others.
  EXPECT_EQ(NearestPaletteIndex(e, 1, 1, 1), 1);
  EXPECT_EQ(NearestPaletteIndex(e, 9, 9, 9), 0);
}

TEST(Win32Errors, SystemTexts) {
  // Set directly before the read, since any system call in between could change the value.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LastSystemError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).empty());
  // The system's message texts end in a line break, which must have been cut off.
  EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND).back(), '\n');
  // Code 0 means no error and gives no text, although the system has a message for it.
  EXPECT_EQ(SystemErrorText(0), "");
}

}  // namespace
}  // namespace qv::platform
