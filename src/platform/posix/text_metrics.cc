// On POSIX the dialog form is laid out with the fixed-pitch metrics.
#include "platform/text_metrics.h"

namespace qv::platform {
namespace {

// A borrowed view of the process-wide fixed-pitch metrics.
class SystemFixedPitch final : public DialogMetrics {
 public:
  TextExtent MeasureSample(std::string_view text) const override { return Fixed().MeasureSample(text); }
  TextExtent MeasureLine(std::string_view text) const override { return Fixed().MeasureLine(text); }
  TextExtent MeasureWrapped(std::string_view text, int max_width) const override {
    return Fixed().MeasureWrapped(text, max_width);
  }
  TextExtent ScreenSize() const override { return Fixed().ScreenSize(); }
  TextExtent WindowSize(TextExtent client) const override { return Fixed().WindowSize(client); }

 private:
  static const DialogMetrics &Fixed() { return FixedPitchDialogMetrics(); }
};

}  // namespace

std::unique_ptr<DialogMetrics> OpenSystemDialogMetrics() { return std::make_unique<SystemFixedPitch>(); }

}  // namespace qv::platform
