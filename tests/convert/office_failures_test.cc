// Conversions that fail end in the message box with the office's text, or the platform's for
// paths that cannot work, and tell the host the same; the document is never its own output.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "office_documents_fixture.h"

namespace qv::testing {
namespace {

TEST_F(OfficeDocuments, FailuresEndInTheMessageBoxWithTheOfficesText) {
  std::ofstream(work_ + "/broken.docx", std::ios::binary) << ReadAll(work_ + "/report.docx").substr(0, 3000);
  // Paths that cannot work are refused with the platform's file messages, before any office is
  // started; the office's own failures keep its text.
  struct Case {
    std::string doc, out, text, cls;
  };
  const Case cases[] = {
      {work_ + "/missing.docx", work_ + "/missing.html", "No such file or directory",
       "EFOpenError"},
      {work_ + "/report.docx", work_ + "/no such dir/out.html", "No such file or directory",
       "EFCreateError"},
      {work_ + "/broken.docx", work_ + "/broken.html", "could not be opened", "EOle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.doc + " -> " + c.out);
    {
      std::lock_guard<std::mutex> lock(shown_mutex);
      shown.clear();
    }
    lib_.html(c.doc.c_str(), c.out.c_str());
    std::vector<std::string> s = Shown();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].rfind("Could not convert Word Document! (", 0), 0u) << s[0];
    EXPECT_NE(s[0].find(c.text), std::string::npos) << s[0];
    // The host that sees no message box is told its text, after the failure's class.
    std::string told = lib_.LastError();
    EXPECT_EQ(told.rfind(c.cls, 0), 0u) << told;
    EXPECT_TRUE(told.ends_with(": " + s[0])) << told;
    EXPECT_FALSE(Exists(c.out));
  }
  EXPECT_FALSE(Exists(work_ + "/no such dir"));
}

TEST_F(OfficeDocuments, TheDocumentIsNeverItsOwnOutput) {
  std::string doc = work_ + "/victim.docx";
  const std::string content = ReadAll(work_ + "/report.docx");
  std::ofstream(doc, std::ios::binary) << content;
  ASSERT_EQ(symlink(doc.c_str(), (work_ + "/victim-link.html").c_str()), 0);
  ASSERT_EQ(link(doc.c_str(), (work_ + "/victim-hard.html").c_str()), 0);
  for (const std::string &out : {work_ + "/./victim.docx", work_ + "/victim-link.html",
                                 work_ + "/victim-hard.html"}) {
    SCOPED_TRACE(out);
    {
      std::lock_guard<std::mutex> lock(shown_mutex);
      shown.clear();
    }
    lib_.html(doc.c_str(), out.c_str());
    std::vector<std::string> s = Shown();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], "Could not convert Word Document! (Cannot create file \"" + out +
                        "\". It is the document being converted)");
    EXPECT_EQ(ReadAll(doc), content);
  }
}

}  // namespace
}  // namespace qv::testing
