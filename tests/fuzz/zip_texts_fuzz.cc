// Fuzz target for the zip component's text handling: language-table parsing, the format
// function, path strings under UTF-8 and code page 932, text measurement and the dialog layout,
// all fed the same outside bytes. Each must return or raise a named error, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/path_strings.h"
#include "platform/terminal_presenter.h"
#include "platform/text_metrics.h"
#include "zip/core/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace qv;
  std::string text(reinterpret_cast<const char *>(data), size);
  try {
    (void)zip::ParseLanguageTable(text);
  } catch (const EConvertError &) {
  }
  try {
    (void)platform::Format(text, {5, "arg", -3, std::string(1000, 'x')});
  } catch (const EConvertError &) {
  }
  for (int code_page : {platform::kCodePageUtf8, platform::kCodePageShiftJis}) {
    platform::ScopedAnsiCodePage cp(code_page);
    (void)platform::SetTrailingDelimiter(text, true);
    (void)platform::SetTrailingDelimiter(text, false);
    (void)platform::ConvertSlashes(text, true);
    (void)platform::JoinPath(text, text);
    (void)platform::ChangeFileExt(text, ".zip");
    (void)platform::ExtractFileName(text);
    (void)platform::MeasureWrapped(text, platform::kScreenWidth / 2);
  }
  (void)platform::AnsiToOem(text);
  (void)platform::OemToAnsi(text);
  (void)platform::TerminalSafeText(text, 4096);
  zip::TZipDialogBox box(nullptr, size > 0 ? static_cast<uint32_t>(data[0]) << 16 : 0);
  box.BuildLayout(text, text, static_cast<zip::TMsgDlgButtons>(size > 1 ? data[1] | data[0] << 8 : 0));
  return 0;
}
