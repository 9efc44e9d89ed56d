#include "decoded_output.h"

#include <string_view>

#include "error_report.h"

namespace tolvex {

void DecodedOutput::hand_over() {
  std::string_view bytes(block_.get(), used_);
  used_ = 0;
  if (!writer_->write(bytes)) report_error(output_write_failed);
}

bool DecodedOutput::drain() {
  if (writer_ == nullptr) return true;
  std::string_view bytes(block_.get(), used_);
  used_ = 0;
  bool written = writer_->write(bytes);
  return writer_->flush() && written;
}

}  // namespace tolvex
