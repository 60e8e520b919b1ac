// Many documents through one word processor: connected at the first document, each document
// closed after its save, quit once at the end; every output saved into a folder of its own
// beside it and moved into place.
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "convert/convert.h"
#include "convert/export_steps.h"
#include "platform/exceptions.h"

namespace qv::convert {

namespace am = qv::platform::automation;
namespace fs = std::filesystem;

namespace {

// The statuses of a word processor that can no longer be asked anything: it did not answer in
// time, or it went away under the call.
bool WordProcessorLost(const EOleSysError &e) {
  return e.ErrorCode() == am::kCallTimeout || e.ErrorCode() == am::kDisconnected;
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

[[noreturn]] void CannotCreate(const std::string &out, const std::string &why) {
  throw EFCreateError("Cannot create file " + Quoted(out) + ". " + why);
}

// Where the word processor saves one document: a new folder beside the output, made here and
// removed with what is left in it on every path.
class Staging {
 public:
  // out is the output's path; the folder is made in the folder of the file it names (a link's
  // target, so that the move replaces the file and not the link). The pictures are named after
  // out and go beside it, as when the word processor writes through the link itself.
  explicit Staging(const std::string &out) : out_(out), name_(fs::path(out).filename()) {
    std::error_code ec;
    target_ = fs::path(out);
    if (fs::is_symlink(target_, ec)) {
      fs::path resolved = fs::canonical(target_, ec);
      if (!ec) target_ = resolved;
    }
    fs::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    // A page whose name is near the longest a name may be still gets a folder: the page's name
    // in it is shortened, at a character's start, to leave room for the dot and the suffix.
    std::string stem = target_.filename().string();
    constexpr size_t kLongestName = 255;
    constexpr size_t kAdded = 1 + 4 + 12;  // "." before, ".qv-" and the random digits after
    if (stem.size() > kLongestName - kAdded) {
      stem.resize(kLongestName - kAdded);
      while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
      if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = "." + stem + ".qv-";
      for (int i = 0; i < 12; ++i) name.push_back(kHex[random() & 0xF]);
      fs::path candidate = folder / name;
      if (fs::create_directory(candidate, ec)) {
        fs::permissions(candidate, fs::perms::owner_all, ec);
        dir_ = candidate;
        return;
      }
      if (ec && ec != std::errc::file_exists) CannotCreate(out_, ec.message());
    }
    CannotCreate(out_, "No free name for a temporary folder beside it");
  }
  Staging(const Staging &) = delete;
  Staging &operator=(const Staging &) = delete;
  ~Staging() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The page's path inside the folder: the output's own name, so that the pictures the word
  // processor names after the page keep their names.
  std::string Page() const { return (dir_ / name_).string(); }

  // Moves what the word processor wrote into the output's folder, the page last; each file
  // replaces its namesake at once.
  void MoveIntoPlace() {
    std::error_code ec;
    std::vector<fs::path> written;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
      written.push_back(it->path());
    if (ec) CannotCreate(out_, ec.message());
    // The word processor tells a save that found no room on the disk as a success, and leaves
    // the page empty: a page is never empty.
    const fs::path page = dir_ / name_;
    std::error_code size_error;
    if (fs::is_regular_file(fs::symlink_status(page, size_error)) && fs::file_size(page, size_error) == 0 &&
        !size_error)
      CannotCreate(out_, "The word processor wrote an empty page (is the disk full?)");
    bool saved = false;
    for (const fs::path &from : written) {
      if (from.filename() == page.filename()) {
        saved = true;
        continue;
      }
      Move(from, fs::path(out_).parent_path() / from.filename());
    }
    if (!saved) CannotCreate(out_, "The word processor wrote no file");
    Move(page, target_);
  }

 private:
  void Move(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    // A folder of pictures replaces the one of an earlier conversion: a folder cannot be
    // renamed over another.
    if (fs::is_directory(from, ec) && fs::is_directory(fs::symlink_status(to, ec))) fs::remove_all(to, ec);
    fs::rename(from, to, ec);
    if (ec) CannotCreate(out_, ec.message());
  }

  std::string out_;
  fs::path name_;  // the page's name, out's own
  fs::path target_;
  fs::path dir_;
};

}  // namespace

HtmlBatch::HtmlBatch() = default;

HtmlBatch::~HtmlBatch() { LetGo(); }

void HtmlBatch::LetGo() {
  if (!word_) return;  // never connected, or its connection failed
  Variant omitted = Variant::Omitted();
  try {
    word_->Quit(omitted, omitted, omitted);
  } catch (const Exception &) {
    // Freeing the wrapper below lets go of what is left.
  }
  word_.reset();
}

bool HtmlBatch::Unreachable(ExportFailure *failure) {
  if (connect_failures_ < kConnectTries) return false;
  struct Again : Exception {
    Again(std::string m, std::string c) : Exception(std::move(m)), class_name(std::move(c)) {}
    const char *ClassName() const noexcept override { return class_name.c_str(); }
    std::string class_name;
  };
  ReportExportFailure(Again(connect_failure_message_, connect_failure_class_), failure);
  return true;
}

bool HtmlBatch::Convert(const std::string &doc, const std::string &out, ExportFailure *failure) {
  if (Unreachable(failure)) return false;
  Variant doc_path = Variant::String(FileNameToWide(doc));
  Variant omitted = Variant::Omitted();
  Variant no = Variant::Bool(false);
  Ref<Dispatch> opened;
  try {
    CheckExportPaths(doc, out);
    Staging staging(out);
    Variant out_path = Variant::String(FileNameToWide(staging.Page()));
    OutputOwner owner = RememberOutputOwner(out);
    if (!word_) word_ = std::make_unique<TWordServer>();
    try {
      word_->Connect();
      connect_failures_ = 0;
    } catch (const Exception &e) {
      ++connect_failures_;
      connect_failure_class_ = e.ClassName();
      connect_failure_message_ = e.Message();
      word_.reset();
      throw;
    }
    OpenAndSave(*word_, doc_path, out_path, &opened);
    DocumentClose(opened.Get(), no, omitted, omitted);
    opened.Reset();
    staging.MoveIntoPlace();
    RestoreOutputOwner(out, owner);
    return true;
  } catch (const Exception &e) {
    bool lost = false;
    if (const auto *ole = dynamic_cast<const EOleSysError *>(&e)) lost = WordProcessorLost(*ole);
    if (opened && !lost) {
      try {
        DocumentClose(opened.Get(), no, omitted, omitted);
      } catch (const EOleSysError &close_failure) {
        lost = WordProcessorLost(close_failure);
      } catch (const Exception &) {
        // Quitting at the end closes it.
      }
    }
    opened.Reset();
    // What is left of it is let go now; the next document connects anew.
    if (lost) LetGo();
    ReportExportFailure(e, failure);
  }
  return false;
}

bool HtmlBatch::Finish(ExportFailure *failure) {
  if (!word_) return true;
  Variant omitted = Variant::Omitted();
  std::unique_ptr<TWordServer> owned = std::move(word_);
  try {
    owned->Quit(omitted, omitted, omitted);
    return true;
  } catch (const Exception &e) {
    ReportExportFailure(e, failure);
  }
  return false;
}

}  // namespace qv::convert
