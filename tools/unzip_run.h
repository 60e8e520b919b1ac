// The unzip command's run: one object that holds the component, the progress bar, the reporter
// and what the run has found, so that the component's events and the run's steps share them.
#ifndef QV_TOOLS_UNZIP_RUN_H
#define QV_TOOLS_UNZIP_RUN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "platform/exceptions.h"
#include "progress.h"
#include "stop_signals.h"
#include "unzeng.h"
#include "unzip_report.h"
#include "unzip_request.h"
#include "zip/component/zip_component.h"

namespace qv::tools {

// One run of the command on one zip component: the component and its events set up, the
// directory read and the entries chosen, then the run of the mode (-p, or files or a test) and
// its report. The events report through the object, so it stays where it is made.
class UnzipRun {
 public:
  UnzipRun(const Invocation &invocation, UnzipRequest request);
  UnzipRun(const UnzipRun &) = delete;
  UnzipRun &operator=(const UnzipRun &) = delete;

  // The exit status.
  int Run();

 private:
  void SetUpComponent(const Invocation &invocation);
  // The component's reports to the bar and the reporter, its password requests to the terminal
  // or the password file (unzip_events.cc).
  void ConnectReports();
  void SetUpPasswords();

  // The events.
  void TellMessage(int32_t code, const std::string &message);
  void TellSkip(const std::string &name, zip::UnZipSkipTypes type);
  void ShowProgress(const zip::TProgressDetails &d);
  void AskPassword(std::string &new_password, const std::string &for_file, uint32_t repeat,
                   zip::TMsgDlgBtn &action);
  // Why the archive could not be read, worded with its name; a missing part of a split set is named.
  std::string ArchiveOpenFailure() const;

  // The steps; those that may end the run give its exit status then.
  void ReadDirectory();
  int TellEmptyArchive();
  void ListNames();
  bool MatchesSomeEntry(const std::string &pattern) const;
  std::optional<int> ReadOperands();
  std::optional<int> ChooseEntries();
  int PipeEntries();
  bool PipeEntry(const zip::ZipDirEntry &e, const std::string &name);
  bool IsPipedFile(std::size_t i) const;
  int ExtractOrTest();
  int ReportTest();
  int ReportExtraction();
  int Stopped();
  void ReportException(const Exception &e);

  UnzipRequest request_;
  // A stop signal becomes the component's cancel: the engine stops at its next report, removes
  // the file it was writing and leaves the existing files as they were.
  StopSignals stop_signals_;
  ProgressBar bar_;
  Reporter say_;

  bool failed_ = false;
  bool legacy_ = false;  // the older form ARCHIVE DESTDIR PATTERN, told by ReadOperands
  // Skips the overwrite policy chose, by UNZENG_SKIP_* type.
  std::uint64_t kept_[UNZENG_SKIP_NOT_NEWER + 1] = {};
  ProgressState progress_;
  std::uint64_t batch_entries_ = 0;
  // -p runs the engine once an entry: the bar counts over all of them.
  ProgressState piped_;
  std::string last_asked_;

  // The archive's entries as shown ("/"), their folded names, and which are chosen; the names
  // and patterns the engine is given.
  std::vector<std::string> names_;
  std::unordered_set<std::string> folded_names_;
  std::vector<bool> chosen_;
  std::vector<std::string> specs_;

  // Declared last, so that it is destroyed first, while all its events report through lives.
  std::unique_ptr<zip::TZipComponent> zc_;
  zip::TZipWorker &worker_;
};

}  // namespace qv::tools

#endif  // QV_TOOLS_UNZIP_RUN_H
