// Real documents through the library, with the office as the word processor: each format
// becomes HTML with its headings, paragraphs, table and list; paths reach the office unchanged
// and names keep their bytes; a replaced output keeps its owner and group; a lock file an
// office left beside the output does not keep it from being written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "office_documents_fixture.h"

namespace qv::testing {
namespace {

TEST_F(OfficeDocuments, EachFormatBecomesHtml) {
  for (const char *format : {"docx", "odt", "doc", "rtf"}) {
    SCOPED_TRACE(format);
    std::string out = work_ + "/report-" + format + ".html";
    lib_.html((work_ + "/report." + format).c_str(), out.c_str());
    EXPECT_TRUE(Shown().empty()) << Shown().front();
    EXPECT_EQ(lib_.LastError(), "");
    ExpectHtmlOfTheReport(out);
  }
}

TEST_F(OfficeDocuments, PathsReachTheOfficeUnchanged) {
  // Blanks, quotes, characters beyond ASCII and a leading dash, in the document and the output.
  std::string dir = work_ + "/-odd 'dir' \"q\"";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string doc = dir + "/-r\xC3\xA9sum\xC3\xA9 $(x) ;.docx";
  std::ofstream(doc, std::ios::binary) << ReadAll(work_ + "/report.docx");
  std::string out = dir + "/out \xE2\x82\xAC `y`.html";
  lib_.html(doc.c_str(), out.c_str());
  EXPECT_TRUE(Shown().empty());
  ExpectHtmlOfTheReport(out);
}

TEST_F(OfficeDocuments, NamesThatAreNotUtf8KeepTheirBytes) {
  std::string dir = work_ + "/latin1";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string doc = dir + "/caf\xE9.docx";
  std::ofstream(doc, std::ios::binary) << ReadAll(work_ + "/report.docx");
  lib_.html(doc.c_str(), (dir + "/r\xE9sultat.html").c_str());
  EXPECT_TRUE(Shown().empty()) << Shown().front();
  ExpectHtmlOfTheReport(dir + "/r\xE9sultat.html");
  std::vector<std::string> names = Entries(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xE9.docx", "r\xE9sultat.html"}));
}

// The superuser converting onto a user's existing output leaves the file the user's: the office
// writes a new file in its place, which gets the old owner and group back.
TEST_F(OfficeDocuments, AReplacedOutputKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  const std::string out = work_ + "/users.html";
  std::ofstream(out) << "old";
  ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  lib_.html((work_ + "/report.odt").c_str(), out.c_str());
  EXPECT_TRUE(Shown().empty());
  ExpectHtmlOfTheReport(out);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// An office ended in the middle of a save leaves its lock file beside the output (".~lock.NAME#",
// naming its profile, gone by now). Every later save to that name used to fail with the office's
// "Abort" error until someone found the hidden file.
TEST_F(OfficeDocuments, ALockFileLeftBesideTheOutputDoesNotStopTheSave) {
  const std::string out = work_ + "/locked.html";
  const std::string lock = work_ + "/.~lock.locked.html#";
  std::ofstream(lock) << ",someone,host,01.01.2026 10:00,file://" << temp_ << "/qvoffice-Gone01;";
  lib_.html((work_ + "/report.docx").c_str(), out.c_str());
  EXPECT_TRUE(Shown().empty()) << Shown().front();
  ExpectHtmlOfTheReport(out);
  std::remove(lock.c_str());
}

}  // namespace
}  // namespace qv::testing
