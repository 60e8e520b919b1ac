// Message lookup: the hook, the per-language table, the built-in catalogue.
#include "zip/core/messages.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/exceptions.h"
#include "zip/core/catalogue_table.h"

namespace qv::zip {

// Resolves message numbers to texts by asking several sources in turn, where an empty string means
// that a source has no answer. The hook and the language table are shared state under one mutex; a
// lookup takes its own copies under the lock and then works on those. A language file is read and
// parsed apart from that state and its table is installed whole, so a lookup sees either the old
// table or the new one.
const std::string_view kMsgTableNotLinked =
    "\nThe message resource is probably not linked to the executable";

namespace {

// The hook and the table are process-wide. Handlers are copied out under the lock and run
// outside it, so a handler may itself look messages up or replace the hook.
std::mutex state_mutex;
TZipStrHook message_hook;
// The table is never changed once shared. A lookup that holds the pointer keeps its table alive
// while another thread installs a new one.
std::shared_ptr<const std::map<int32_t, std::string>> language_table;

constexpr int32_t kFirstCatalogueNumber = 10000;

}  // namespace

TZipStrHook SetMessageHook(TZipStrHook hook) {
  std::lock_guard<std::mutex> lock(state_mutex);
  std::swap(message_hook, hook);
  // After the swap the parameter holds the previous hook, which goes to the caller instead of
  // being destroyed under the lock.
  return hook;
}

std::string CatalogueText(int32_t id) {
  if (id < kFirstCatalogueNumber) return {};
  const internal::CatalogueRow *row = internal::FindCatalogueRow(id);
  return row == nullptr ? std::string() : std::string(row->text);
}

std::string LookupMessage(int32_t id) {
  TZipStrHook hook;
  std::shared_ptr<const std::map<int32_t, std::string>> table;
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    hook = message_hook;
    table = language_table;
  }
  std::string text;
  if (hook) hook(id, text);
  // An empty answer from the hook counts as none, and so does an empty table entry below, so
  // neither can blank out a catalogue text.
  if (text.empty() && table) {
    auto it = table->find(id);
    if (it != table->end()) text = it->second;
  }
  if (text.empty()) text = CatalogueText(id);
  return text;
}

std::string LookupMessageOr(int32_t id, std::string_view default_text) {
  std::string text = LookupMessage(id);
  return text.empty() ? std::string(default_text) : text;
}

std::string FormatMessageById(int32_t id, std::span<const FormatArg> args) {
  std::string text = LookupMessage(id);
  if (text.empty()) return text;
  return platform::Format(text, args);
}

size_t CatalogueSize() { return internal::CatalogueRows().size(); }

void ForEachCatalogueText(const std::function<void(int32_t id, std::string_view text)> &visit) {
  for (const internal::CatalogueRow &row : internal::CatalogueRows()) visit(row.id, row.text);
}

void InstallLanguageTable(std::map<int32_t, std::string> table) {
  // Built before the lock is taken, to keep the locked part short. An empty table becomes a null
  // pointer, which LookupMessage skips.
  auto shared = table.empty() ? nullptr
                              : std::make_shared<const std::map<int32_t, std::string>>(std::move(table));
  std::lock_guard<std::mutex> lock(state_mutex);
  language_table = std::move(shared);
}

namespace {

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A recognised pair is consumed as a unit, so two backslashes followed by n give one backslash
    // and the letter n. A backslash before another character, or at the end, is copied as it
    // stands.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<int32_t, std::string> ParseLanguageTable(std::string_view contents) {
  std::map<int32_t, std::string> table;
  size_t line_no = 0;
  while (!contents.empty()) {
    // Counted before blank and comment lines are skipped, so an error names the line's real place
    // in the file.
    ++line_no;
    size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    size_t eq = line.find('=');
    int64_t id = 0;
    // Ten digits is the length of INT32_MAX, 2147483647, and cannot overflow the 64-bit id.
    // 9999999999 therefore passes the digit test and is refused by the range check after it.
    bool ok = eq != std::string_view::npos && eq > 0 && eq <= 10;
    for (size_t i = 0; ok && i < eq; ++i) {
      ok = line[i] >= '0' && line[i] <= '9';
      id = id * 10 + (line[i] - '0');
    }
    if (!ok || id > INT32_MAX)
      throw EConvertError("language table line " + std::to_string(line_no) +
                          ": expected number=text");
    // A repeated number replaces the earlier entry. Only the first equals sign separates, so the
    // text may contain more.
    table[static_cast<int32_t>(id)] = Unescape(line.substr(eq + 1));
  }
  return table;
}

void LoadLanguageTable(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + path + "\"");
  std::ostringstream contents;
  // An empty file sets the fail bit on contents, not on in, so it raises nothing; it parses to an
  // empty table, which removes the installed one.
  contents << in.rdbuf();
  if (in.bad()) throw EFOpenError("Cannot read file \"" + path + "\"");
  InstallLanguageTable(ParseLanguageTable(contents.str()));
}

}  // namespace qv::zip
