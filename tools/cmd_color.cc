// quorvane color8 and quorvane reduce: the colour reduction from the command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "batch.h"
#include "color/color.h"
#include "command.h"
#include "terminal.h"
#include "library/library.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/palette.h"
#include "stop_signals.h"
#include "system.h"

namespace qv::tools {
namespace {

// Checks the options of two colour commands, then loads each BMP, reduces its colours and saves
// it. Usage errors are thrown before a bitmap is read, while failures during the work become one
// line of text and a status. A single file runs directly; several go through RunBitmapSteps, whose
// callback returns a BatchStep with that file's status and text. For reduce, the options are
// gathered in one Reduction, which has to be complete, custom palette included, before the batch
// starts because its steps share it. The two Registrar objects at the end register the commands.
constexpr int kExitError = 1;
// Distinct from 1 so that a script can tell an empty result from a failure; 2 is taken by usage
// errors.
constexpr int kExitEmpty = 3;

struct Named {
  const char *name;
  uint8_t value;
};

// The names are matched exactly, and their order here is the order in Lookup's error text. The
// help of --palette lists them by hand, so a new row needs a change there too.
constexpr Named kPalettes[] = {
    {"none", color::rdNone},         {"system20", color::rdSystem20},
    {"halftone", color::rdHalftone}, {"gray4", color::rdSystemGray4},
    {"bw", color::rdBlackWhite},     {"gray256", color::rdGray256},
    {"cube216", color::rdCube216},   {"octree", color::rdOctree},
    {"octree-system20", color::rdOctreeSystem20}, {"custom", color::rdCustomPalette},
};

// Matched and listed like kPalettes; the help of --dither repeats these names by hand.
constexpr Named kDithers[] = {
    {"nearest", color::dkNearest},       {"floyd-steinberg", color::dkFloydSteinberg},
    {"stucki", color::dkStucki},         {"sierra", color::dkSierra},
    {"jarvis", color::dkJarvisJudiceNinke}, {"stevenson-arce", color::dkStevensonArce},
    {"burkes", color::dkBurkes},
};

// A palette file that cannot be used: reported like the library's errors, status 1.
struct PaletteFileError {
  // Holds the complete text with the path already in it, so Described adds neither a file name
  // nor, with -v, a class name.
  std::string message;
};

// The table's size is deduced from the array, so a row can be added without touching the callers.
// The comparison is case-sensitive: "Octree" is refused although "octree" is known.
template <size_t N>
uint8_t Lookup(const Named (&table)[N], const std::string &name, const char *option) {
  for (const auto &n : table)
    if (name == n.name) return n.value;
  // Only built once the search has failed; the first name gets no comma because known is still
  // empty then.
  std::string known;
  for (const auto &n : table) known += std::string(known.empty() ? "" : ", ") + n.name;
  throw UsageError{"unknown " + std::string(option) + " '" + Escaped(name) + "' (one of " + known + ")"};
}

// Accepts what strtol does in base 10, so leading blanks and a sign pass, but nothing may follow
// the digits: " 12" gives 12, "12x" and "12 " are refused.
int ParseInt(const std::string &text, const char *option) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol then stops at the terminating zero, just as after a
  // complete number. The range test matters where long is wider than 32 bits: 3000000000 fits such
  // a long without an error but not the int returned.
  if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
    throw UsageError{std::string(option) + " needs an integer, not '" + Escaped(text) + "'"};
  return static_cast<int>(v);
}

// A palette file: one "R G B" line per entry (0 to 255 each); blank lines and lines starting
// with '#' are skipped. No entries gives none.
// A palette file is small text: a FIFO or a device (which could block or never end) is
// refused, and so is a file past this size.
constexpr std::size_t kMaxPaletteFileBytes = 1 << 20;

// Returns null when the file holds no entries, which callers pass on as "no custom palette"; a
// file that cannot be read or parsed throws PaletteFileError instead.
platform::PaletteRef ReadPaletteFile(const std::string &path) {
  std::string text, why;
  switch (ReadSmallFile(path, kMaxPaletteFileBytes, text, why)) {
    case SmallFile::kRead: break;
    case SmallFile::kCannotOpen: throw PaletteFileError{Escaped(path) + ": could not be opened: " + why};
    case SmallFile::kCannotRead: throw PaletteFileError{Escaped(path) + ": could not be read: " + why};
    case SmallFile::kTooLarge:
      throw PaletteFileError{Escaped(path) + ": could not be read: too large for a palette file (at most 1 MiB)"};
  }
  std::istringstream in(text);
  std::vector<platform::PaletteEntry> entries;
  std::string line;
  // The number counts skipped lines too, so that an error points at the line an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    // Counting '\r' as blank lets an empty line of a file with CRLF line ends be skipped like any
    // other.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    int rgb[3];
    std::string rest;
    // The values are compared only after all three were read. Reading a fourth field has to fail,
    // so "255 0 0 red" is refused, as is a comment after the numbers; a trailing '\r' is white
    // space to the stream and does no harm.
    if (!(fields >> rgb[0] >> rgb[1] >> rgb[2]) || (fields >> rest) || rgb[0] < 0 || rgb[0] > 255 ||
        rgb[1] < 0 || rgb[1] > 255 || rgb[2] < 0 || rgb[2] > 255)
      throw PaletteFileError{Escaped(path) + ":" + std::to_string(number) + ": expected \"R G B\" with values 0 to 255"};
    // Tested before adding, so a full palette passes and only one more entry is refused; comments
    // and blank lines do not count towards the limit.
    if (entries.size() == platform::kMaxPaletteEntries)
      throw PaletteFileError{Escaped(path) + ": a palette holds at most 256 entries"};
    // The casts lose nothing, since each value was checked to be 0 to 255.
    entries.push_back({static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2]), 0});
  }
  if (entries.empty()) return nullptr;
  return platform::CreatePalette(std::move(entries));
}

// The colours an 8-bit result really shows: the distinct table colours its pixels use (an index
// past the table shows black).
size_t ColoursShown(const platform::Bitmap &b) {
  // Only 8-bit pixels are indexes into a table; for other formats the 0 means "not counted", and
  // ReduceOne does not ask then.
  if (b.Format() != platform::PixelFormat::k8Bit) return 0;
  // One flag for each value a byte can take, so no pixel can index outside the array, however
  // short the colour table is.
  bool used[256] = {};
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t *row = b.Row(y);
    for (int x = 0; x < b.Width(); ++x) used[row[x]] = true;
  }
  const std::vector<platform::RgbQuad> &table = b.ColorTable();
  // A set of colours rather than of indexes, as two entries may hold the same colour. With a table
  // of black and red and pixels 0, 1 and 7, index 7 counts as black again and the answer is 2.
  std::unordered_set<uint32_t> colours;
  for (size_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    // Packs a colour as 0xRRGGBB, so (255, 128, 0) becomes 0xFF8000 and equal colours give equal
    // keys.
    colours.insert(i < table.size() ? static_cast<uint32_t>(table[i].red) << 16 | table[i].green << 8 | table[i].blue : 0);
  }
  return colours.size();
}


// Runs body, turning every failure into one line for standard error (in `message`, without
// "quorvane: " and the line end) and exit status 1. The body keeps `file` on the file it works
// on; a message that does not name that file already (the bitmap reader's do not) is preceded
// by it. The exception's class is shown with -v only.
template <typename Body>
int Described(const Invocation &invocation, std::string &file, std::string &message, Body &&body) {
  // Looks for the file in double quotes within the message, so that it is not named twice. An
  // empty file gives no prefix: the body sets it so when no file is to blame.
  auto named = [&](const std::string &text) {
    return file.empty() || text.find('"' + file + '"') != std::string::npos ? std::string()
                                                                             : Escaped(file) + ": ";
  };
  auto kind = [&](const char *class_name) {
    return invocation.Verbose() ? std::string(class_name) + ": " : std::string();
  };
  try {
    // The body's own status passes through unchanged, kExitEmpty included, and message is then
    // left untouched.
    return body();
  } catch (const PaletteFileError &e) {
    message = e.message;
  } catch (const qv::Exception &e) {
    message = named(e.Message()) + kind(e.ClassName()) + OneLineMessage(e.Message());
  } catch (const std::bad_alloc &) {
    // There is no text that could name the file, so the prefix depends only on whether file is
    // set.
    message = named("") + kind("EOutOfMemory") + "out of memory";
  }
  return kExitError;
}

// The same, with the line written to standard error.
template <typename Body>
int Reported(const Invocation &invocation, std::string &file, Body &&body) {
  std::string message;
  int status = Described(invocation, file, message, std::forward<Body>(body));
  // An empty message means that the body returned normally; whatever it had to say about a status
  // other than 0 it has printed itself.
  if (!message.empty()) std::fprintf(stderr, "quorvane: %s\n", message.c_str());
  return status;
}

// Declared ahead because the Command objects below store these functions, whose bodies need
// helpers defined further down.
int RunColor8Command(const Invocation &invocation);
int RunReduceCommand(const Invocation &invocation);

const Command kColor8{"color8", "[-j N] FILE.bmp...",
                      "Rewrite BMPs in place as 256-colour bitmaps.",
                      "Each FILE.bmp is rewritten as an 8-bit, 256-colour bitmap (octree palette from "
                      "the image, serpentine Floyd-Steinberg dithering), atomically and keeping its "
                      "permissions. On any failure the file is left as it was and one line on "
                      "standard error names the file and the reason (-v adds the kind of failure).\n\n"
                      "Several files are converted at the same time (see -j), each exactly as it "
                      "would be alone; a file that fails is reported and the others go on. The "
                      "failures are reported in the order of the files. On a terminal a progress "
                      "line is shown on standard error (not with -q). Two arguments that name the "
                      "same file (also through a link) are refused before any file is touched. "
                      QV_STOP_SIGNALS_TEXT " stop the batch: the files begun are finished, no other "
                      "is touched.\n\n"
                      "Exit status: 0 on success (nothing is printed), 1 when any file failed, 2 for "
                      "a usage error, 128 + the signal's number when stopped.",
                      {
                          {"jobs", 'j', "N",
                           "Convert up to N files at the same time, N from 1 to 1024 (default: the "
                           "machine's hardware threads)."},
                      },
                      1,
                      kAnyCount,
                      RunColor8Command};

// The least operand count is 1 because a batch may have a single input; the rule of exactly two
// operands without --out-dir is checked in RunReduceCommand.
const Command kReduce{
    "reduce",
    "IN.bmp OUT.bmp --palette P --dither D [--bits N | --colors N] [--palette-file FILE] [-v]\n"
    "--out-dir DIR [-j N] IN.bmp... --palette P --dither D [--bits N | --colors N] [--palette-file FILE] [-q] [-v]",
    "Reduce a BMP to 8 bits per pixel with any palette and dither.",
    "IN.bmp is reduced to 8 bits per pixel and written to OUT.bmp, atomically (IN and OUT may be "
    "the same file). The palette 'none' writes a 24-bit copy. With -v, one line tells both "
    "files' sizes and bits and the colours the result's pixels really show; a failure is one line "
    "on standard error naming the file and the reason (-v adds the kind of failure).\n\n"
    "With --out-dir, every operand is an input: each is reduced exactly as alone and written to "
    "DIR under its own file name (scans/a.bmp to DIR/a.bmp), atomically, several at the same time (see -j). An "
    "input that fails is named on standard error and the others go on, the failures in the order "
    "of the inputs; an output that cannot be written (a read-only DIR) is a failure of its input, "
    "naming the output. On a terminal a progress line is shown on standard error (not with -q). "
    "Refused as a usage error before any file is touched: the same input twice (also through a "
    "link), two inputs with the same file name, and an output that is one of the inputs (as "
    "with --out-dir . and inputs in the current folder). " QV_STOP_SIGNALS_TEXT " stop a batch: "
    "the inputs begun are finished, no other is read.\n\n"
    "Exit status: 0 on success, 1 on failure, 2 for a usage error, 3 when the result is empty "
    "(custom without a palette: no file is written). With --out-dir: 1 when any input failed, "
    "else 3 when any result was empty (each named; not written), else 0; 128 + the signal's "
    "number when stopped.",
    {
        {"palette", 0, "P",
         "The palette: none, system20, halftone, gray4, bw, gray256, cube216, octree, "
         "octree-system20 or custom."},
        {"dither", 0, "D",
         "The dither: nearest, floyd-steinberg, stucki, sierra, jarvis, stevenson-arce or burkes."},
        {"bits", 0, "N", "An octree palette of 2^N colours, N from 0 to 8 (default 8)."},
        {"colors", 0, "N",
         "An octree palette of at most N colours, N from 2 to 256, for sizes between the powers "
         "of two (the octree's nodes are merged until at most N leaves remain). Only with "
         "--palette octree, and not with --bits."},
        {"palette-file", 0, "FILE",
         "The custom palette: one \"R G B\" line per entry (0 to 255 each, at most 256 entries; "
         "blank lines and lines starting with # are skipped). Only with --palette custom."},
        {"out-dir", 0, "DIR",
         "Reduce every operand into DIR, each under its own file name; DIR and the folders on "
         "the way to it are made when missing."},
        {"jobs", 'j', "N",
         "With --out-dir: reduce up to N files at the same time, N from 1 to 1024 (default: the "
         "machine's hardware threads)."},
    },
    1,
    kAnyCount,
    RunReduceCommand};

// The most threads -j takes: far more than any machine's cores, few enough that a typing
// error does not start thousands.
constexpr int kMaxJobs = 1024;

// The threads -j asks for, else the default.
unsigned JobsOption(const Invocation &invocation) {
  // Both commands call this before they touch a file, so a bad -j stops them with nothing changed.
  if (!invocation.Has("jobs")) return DefaultBatchJobs();
  int n = ParseInt(invocation.Value("jobs"), "-j");
  if (n < 1 || n > kMaxJobs) throw UsageError{"-j takes 1 to " + std::to_string(kMaxJobs) + ", not " + std::to_string(n)};
  return static_cast<unsigned>(n);
}

int RunColor8Command(const Invocation &invocation) {
  // Read even for a single file, which has no use for it, so that a wrong -j is refused whatever
  // the number of files.
  const unsigned jobs = JobsOption(invocation);
  const std::vector<std::string> &files = invocation.operands;
  // One file needs no pool and no search for duplicates, and its failure is printed at once by
  // Reported.
  if (files.size() == 1) {
    std::string file = files[0];
    return Reported(invocation, file, [&] {
      library::RunColor8(file);
      return 0;
    });
  }
  // The same file twice would be converted twice, by two threads at once.
  SameFile same = FindSameFile(files);
  // The second index of a pair is the later one and so cannot be 0, which leaves 0 free to mean
  // that no two files are the same.
  if (same.second != 0)
    throw UsageError{"'" + Escaped(files[same.first]) + "' and '" + Escaped(files[same.second]) +
                     "' are the same file"};
  // Has to exist before the batch starts and until Caught is read after it.
  StopSignals stop_signals;
  // The callback may run on several threads at once, so the step and the file name are local to
  // each call.
  std::vector<int> statuses = RunBitmapSteps(files, jobs, !invocation.Quiet(), [&](const std::string &path) {
    BatchStep step;
    std::string file = path;
    // Described and not Reported: the text goes into the step, so that failures can be told in the
    // order of the files rather than as the threads finish.
    step.status = Described(invocation, file, step.error, [&] {
      library::RunColor8(file);
      return 0;
    });
    return step;
  });
  // Comes before the count, because a stopped batch has its own exit status even if the files it
  // finished all succeeded.
  if (StopSignals::Caught() != 0) return BatchStopped("color8", statuses);
  // Statuses 0, 1, 0 give a count of 2 against 3 files, hence exit status 1.
  return std::count(statuses.begin(), statuses.end(), 0) == static_cast<std::ptrdiff_t>(statuses.size()) ? 0 : kExitError;
}

// What reduce does to each input, from the options.
struct Reduction {
  // The names as typed, kept beside the values looked up from them for the -v line and the error
  // texts.
  std::string palette_name, dither_name;
  uint8_t method = 0, dither = 0;
  // The octree's size as a power of two; colors takes its place when by_count is set.
  int bits = 8;
  bool by_count = false;
  int colors = 0;
  bool verbose = false;
  platform::PaletteRef user;  // the custom palette, if one was read
};

// Reduces `in` into `out`, keeping `file` on the file worked on (see Described). Returns 0 or
// kExitEmpty; `line` is then the -v line for standard output (empty without -v) or the reason
// nothing was written (without "quorvane: ").
int ReduceOne(const Reduction &r, const std::string &in, const std::string &out, std::string &file,
              std::string &line) {
  platform::Bitmap source;
  // Set before loading, so that a failure to read or to reduce is blamed on the input.
  file = in;
  source.LoadFromFile(in);
  int in_bits = platform::BitsPerPixel(source.Format());
  // Loading and reducing are both over before anything is saved, which is what lets in and out
  // name the same file.
  std::unique_ptr<platform::Bitmap> result =
      r.by_count ? color::ReduceBitmapColorsTo(source, r.method, r.dither, r.colors, r.user)
                 : color::ReduceBitmapColors(source, r.method, r.dither, r.bits, r.user);
  // Tested before saving, so an existing output stays as it was when there is no result.
  if (result->Empty()) {
    line = std::string("the reduction gave an empty image (") +
           (r.method == color::rdCustomPalette ? "no custom palette" : "nothing to map") + "); " + Escaped(out) +
           " was not written";
    return kExitEmpty;
  }
  // From here a failure is the output's, and Described names that file instead.
  file = out;
  result->SaveToFile(out);
  // Both files are done with; running out of memory while the -v line is built is then not blamed
  // on either of them.
  file.clear();
  if (r.verbose) {
    // Tells the colours in use apart from the table's size, as in "12 colours of a 256-entry
    // table".
    std::string colours = result->Format() == platform::PixelFormat::k8Bit
                              ? std::to_string(ColoursShown(*result)) + " colours of a " +
                                    std::to_string(result->ColorTable().size()) + "-entry table"
                              : "true colour";
    // Reads, for example, "a.bmp: 640 x 480, 24 bits -> b.bmp: 8 bits, 12 colours of a 256-entry
    // table (octree, stucki)".
    line = Escaped(in) + ": " + std::to_string(result->Width()) + " x " + std::to_string(result->Height()) + ", " +
           std::to_string(in_bits) + " bits -> " + Escaped(out) + ": " +
           std::to_string(platform::BitsPerPixel(result->Format())) + " bits, " + colours + " (" + r.palette_name +
           ", " + r.dither_name + ")";
  }
  return 0;
}

bool IsSeparator(char c) {
#ifdef _WIN32
  // The colon ends a drive, so the file name in "C:a.bmp" is "a.bmp".
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// The last part of path, the name its output takes in the folder; "" when it has none (".",
// "..", "/": folders all).
std::string FileNameOf(const std::string &path) {
  // Trailing separators are dropped first, so "scans/a/" gives "a" and "/" gives "". A colon is
  // kept, so that on Windows "C:" ends in a separator and yields no name instead of "C".
  std::size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1]) && path[end - 1] != ':') --end;
  std::size_t begin = end;
  while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
  std::string name = path.substr(begin, end - begin);
  return name == "." || name == ".." ? std::string() : name;
}

// reduce --out-dir DIR IN...: every input into DIR on a pool of threads.
int RunReduceBatch(const Invocation &invocation, Reduction &r, const std::string &palette_file) {
  // Takes the Reduction by plain reference because the custom palette is still to be filled in;
  // the steps only read it.
  const std::vector<std::string> &inputs = invocation.operands;
  const unsigned jobs = JobsOption(invocation);
  const std::string dir = invocation.Value("out-dir");
  if (dir.empty()) throw UsageError{"--out-dir needs a folder"};
  // Both "out" and "out/" give the prefix "out/".
  const std::string prefix = IsSeparator(dir.back()) ? dir : dir + "/";
  // Runs parallel to inputs; an entry stays empty where the input has no file name, and the
  // callback reports that input as a folder.
  std::vector<std::string> outputs(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = FileNameOf(inputs[i]);
    if (!name.empty()) outputs[i] = prefix + name;
  }
  // Refused before anything is touched: one file reduced twice at once, two results for one
  // output, an input replaced while it may still be read.
  SameFile same = FindSameFile(inputs);
  if (same.second != 0)
    throw UsageError{"'" + Escaped(inputs[same.first]) + "' and '" + Escaped(inputs[same.second]) +
                     "' are the same file"};
  // Maps each output name to the first input that claims it. Inputs a/x.bmp and b/x.bmp are
  // different files, yet both would become DIR/x.bmp.
  std::map<std::string, std::size_t> names;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Inputs without a name write nothing, so two of them must not count as a clash.
    if (outputs[i].empty()) continue;
    // When the key is already there, emplace leaves the map alone and returns the earlier entry,
    // whose index names the first of the two inputs.
    auto [at, added] = names.emplace(NameKey(FileNameOf(inputs[i])), i);
    if (!added)
      throw UsageError{"'" + Escaped(inputs[at->second]) + "' and '" + Escaped(inputs[i]) +
                       "' would both be written to '" + Escaped(outputs[i]) + "'"};
  }
  // Equal indexes mean that an input would replace itself, as a.bmp does with --out-dir .;
  // different ones mean that it would replace another input.
  OutputIsInput clash = FindOutputIsInput(inputs, outputs);
  if (clash.found)
    throw UsageError{"the output '" + Escaped(outputs[clash.output]) + "'" +
                     (clash.output == clash.input ? std::string(" would replace its input '")
                                                  : " of '" + Escaped(inputs[clash.output]) + "' would replace the input '") +
                     Escaped(inputs[clash.input]) + "'"};

  std::string file;
  int status = Reported(invocation, file, [&] {
    // Read once, before the folder is made and the batch starts: a bad palette file leaves no new
    // folder behind, and the steps share one palette.
    if (!palette_file.empty()) r.user = ReadPaletteFile(palette_file);
    return 0;
  });
  if (status != 0) return status;
  const std::string why = MakeDirectoryFailure(dir);
  if (!why.empty()) {
    std::fprintf(stderr, "quorvane: the folder '%s' could not be made: %s\n", Escaped(dir).c_str(), why.c_str());
    return kExitError;
  }

  // The callback is given only a path, and this finds its position and so its output. The paths
  // are distinct, as duplicates were refused above, and the map is only looked up once the batch
  // runs.
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < inputs.size(); ++i) index.emplace(inputs[i], i);
  StopSignals stop_signals;
  std::vector<int> statuses = RunBitmapSteps(inputs, jobs, !invocation.Quiet(), [&](const std::string &in) {
    BatchStep step;
    const std::string &out = outputs[index.at(in)];
    // A failure of this input alone and not a usage error, so the other inputs are still reduced.
    if (out.empty()) {
      step.status = kExitError;
      step.error = Escaped(in) + ": names a folder, not a bitmap file";
      return step;
    }
    std::string working, line;
    step.status = Described(invocation, working, step.error, [&] { return ReduceOne(r, in, out, working, line); });
    // The reason names only the output, so the input is put before it. On success the line goes
    // into report instead, and is empty without -v.
    if (step.status == kExitEmpty)
      step.error = Escaped(in) + ": " + line;
    else if (step.status == 0)
      step.report = line;
    return step;
  });
  if (StopSignals::Caught() != 0) return BatchStopped("reduce", statuses);
  // A failure outweighs an empty result wherever it stands: statuses 0, 3, 1 give 1, while 0, 3, 0
  // give 3.
  bool empty = false;
  for (int s : statuses) {
    if (s == kExitError) return kExitError;
    empty = empty || s == kExitEmpty;
  }
  return empty ? kExitEmpty : 0;
}

int RunReduceCommand(const Invocation &invocation) {
  const std::vector<std::string> &files = invocation.operands;
  const bool batch = invocation.Has("out-dir");
  // Without --out-dir: IN and OUT, as the command line's parser words it.
  if (!batch) {
    // The command's declaration allows one operand or more, so the exact count for this form has
    // to be enforced here.
    if (files.size() < 2) throw UsageError{"too few operands"};
    if (files.size() > 2) throw UsageError{"unexpected operand '" + Escaped(files[2]) + "'"};
  }
  Reduction r;
  r.palette_name = invocation.Value("palette");
  r.dither_name = invocation.Value("dither");
  const std::string palette_file = invocation.Value("palette-file");
  // Has decides whether an option was given, and it is asked before Lookup so that a missing
  // option is not reported as an unknown name.
  if (!invocation.Has("palette") || !invocation.Has("dither")) throw UsageError{"reduce needs --palette and --dither"};
  r.method = Lookup(kPalettes, r.palette_name, "--palette");
  r.dither = Lookup(kDithers, r.dither_name, "--dither");
  // The default of 8 stands for 2^8 = 256 colours, the most an 8-bit index can tell apart.
  r.bits = invocation.Has("bits") ? ParseInt(invocation.Value("bits"), "--bits") : 8;
  if (r.bits < 0 || r.bits > 8) throw UsageError{"--bits takes 0 to 8, not " + std::to_string(r.bits)};
  r.by_count = invocation.Has("colors");
  r.colors = r.by_count ? ParseInt(invocation.Value("colors"), "--colors") : 0;
  // These checks apply only when --colors was given; otherwise colors is 0, which the range test
  // would refuse.
  if (r.by_count) {
    if (invocation.Has("bits")) throw UsageError{"--bits and --colors both size the palette: give one"};
    if (r.colors < 2 || r.colors > 256) throw UsageError{"--colors takes 2 to 256, not " + std::to_string(r.colors)};
    if (r.method != color::rdOctree)
      throw UsageError{"--colors sizes the octree palette only, not '" + Escaped(r.palette_name) + "'"};
  }
  if (invocation.Has("palette-file") && r.method != color::rdCustomPalette)
    throw UsageError{"--palette-file is read by --palette custom only, not '" + Escaped(r.palette_name) + "'"};
  r.verbose = invocation.Verbose();
  if (batch) return RunReduceBatch(invocation, r, palette_file);
  // Reached only without --out-dir, where there is a single file and nothing to run side by side.
  if (invocation.Has("jobs")) throw UsageError{"-j goes with --out-dir only"};
  std::string file;
  return Reported(invocation, file, [&] {
    // Read inside the body so that Described catches a PaletteFileError; the usage errors above
    // are thrown outside it and leave this function.
    r.user = palette_file.empty() ? nullptr : ReadPaletteFile(palette_file);
    std::string line;
    // An empty result is not an exception, so its reason is printed here; message stays empty and
    // Reported adds no second line.
    if (ReduceOne(r, files[0], files[1], file, line) == kExitEmpty) {
      std::fprintf(stderr, "quorvane: %s\n", line.c_str());
      return kExitEmpty;
    }
    if (!line.empty()) std::printf("%s\n", line.c_str());
    return 0;
  });
}

// Objects in one source file are initialised in the order they are defined, so the registrars have
// to stay below the Command objects they are given.
const Registrar kColor8Registrar(kColor8);
const Registrar kReduceRegistrar(kReduce);

}  // namespace
}  // namespace qv::tools
