// The dialog metrics on Win32: text measured by the system in the fonts the built dialog
// shows it in, the primary screen's size and the built dialog's frame.
#include "platform/text_metrics.h"

#include "platform/win32/dialog_window.h"
#include "platform/win32/system.h"

#include <climits>

namespace qv::platform {

HFONT win32::CreateMessageFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectA(&metrics.lfMessageFont);
}

namespace {

class GdiMetrics final : public DialogMetrics {
 public:
  GdiMetrics() : dc_(CreateCompatibleDC(nullptr)), form_font_(win32::CreateMessageFont()) {
    // Without the message font the form keeps its default font, which is the canvas's too.
    canvas_font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  ~GdiMetrics() override {
    if (dc_ != nullptr) DeleteDC(dc_);
    if (form_font_ != nullptr) DeleteObject(form_font_);
  }
  GdiMetrics(const GdiMetrics &) = delete;
  GdiMetrics &operator=(const GdiMetrics &) = delete;

  TextExtent MeasureSample(std::string_view text) const override {
    Selected use(dc_, canvas_font_);
    SIZE size{0, 0};
    if (dc_ != nullptr) GetTextExtentPoint32A(dc_, text.data(), Length(text), &size);
    return {static_cast<int>(size.cx), static_cast<int>(size.cy)};
  }

  TextExtent MeasureLine(std::string_view text) const override {
    return Draw(text, 0, DT_CALCRECT | DT_SINGLELINE);
  }

  TextExtent MeasureWrapped(std::string_view text, int max_width) const override {
    return Draw(text, max_width, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
  }

  TextExtent ScreenSize() const override { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

  TextExtent WindowSize(TextExtent client) const override {
    RECT frame{0, 0, client.width, client.height};
    AdjustWindowRectEx(&frame, win32::kDialogStyle, FALSE, win32::kDialogExStyle);
    return {static_cast<int>(frame.right - frame.left), static_cast<int>(frame.bottom - frame.top)};
  }

 private:
  // Selects a font into the context for one measurement.
  class Selected {
   public:
    Selected(HDC dc, HFONT font) : dc_(dc), old_(dc != nullptr && font != nullptr ? SelectObject(dc, font) : nullptr) {}
    ~Selected() {
      if (old_ != nullptr) SelectObject(dc_, old_);
    }
    Selected(const Selected &) = delete;
    Selected &operator=(const Selected &) = delete;

   private:
    HDC dc_;
    HGDIOBJ old_;
  };

  static int Length(std::string_view text) {
    return text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
  }

  // The rectangle from (0, 0) to (max_width, 0) as the system's text drawing computes it.
  TextExtent Draw(std::string_view text, int max_width, UINT format) const {
    if (dc_ == nullptr) return {};
    Selected use(dc_, form_font_ != nullptr ? form_font_ : canvas_font_);
    RECT rect{0, 0, max_width, 0};
    // The text may hold zeros (the measured terminating zero): the count says where it ends.
    DrawTextA(dc_, text.data(), Length(text), &rect, format);
    return {static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
  }

  HDC dc_;
  HFONT form_font_;
  HFONT canvas_font_;
};

}  // namespace

std::unique_ptr<DialogMetrics> OpenSystemDialogMetrics() { return std::make_unique<GdiMetrics>(); }

}  // namespace qv::platform
