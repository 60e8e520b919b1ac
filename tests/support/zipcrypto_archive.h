// Archives encrypted by the zip tool with its traditional cipher, for tests that give a wrong
// password first. The cipher's header check is one byte, so one archive in 256 has a header that
// a given wrong password passes, and such a run ends as a CRC error instead of a password one.
// The command made here makes the archive again until the wrong password fails the check.
#ifndef QV_TESTS_SUPPORT_ZIPCRYPTO_ARCHIVE_H
#define QV_TESTS_SUPPORT_ZIPCRYPTO_ARCHIVE_H

#include <string>
#include <vector>

namespace testzip {

// A shell command that runs zip_command (which writes archive) until every one of the entries'
// headers refuses the wrong password; Python's zipfile tells it ("Bad password" is a
// RuntimeError). The names are quoted with single quotes and must not hold one.
inline std::string UntilWrongPasswordFails(const std::string &zip_command, const std::string &archive,
                                           const std::vector<std::string> &entries,
                                           const std::string &wrong) {
  std::string names;
  for (const std::string &e : entries) names += " '" + e + "'";
  return "while :; do rm -f '" + archive + "'; " + zip_command + " || exit 1; python3 -c '\n"
         "import sys, zipfile\n"
         "def refused(name):\n"
         "  try:\n"
         "    zipfile.ZipFile(sys.argv[1]).open(name, pwd=sys.argv[2].encode()).close()\n"
         "  except RuntimeError:\n"
         "    return True\n"
         "  except zipfile.BadZipFile:\n"
         "    pass\n"
         "  return False\n"
         "sys.exit(0 if all(refused(n) for n in sys.argv[3:]) else 1)' '" + archive + "' '" + wrong +
         "'" + names + " && break; done";
}

}  // namespace testzip

#endif  // QV_TESTS_SUPPORT_ZIPCRYPTO_ARCHIVE_H
