#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/byte_sink.h"

namespace vex::test {

/// A byte sink for the display backends' tests: the bytes reach *bytes only
/// on a flush and at the end, as they would reach standard output, so that a
/// backend that forgets to flush shows.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string* bytes) : bytes_(bytes) {}
  StringSink(const StringSink&) = delete;
  StringSink& operator=(const StringSink&) = delete;
  ~StringSink() override { flush(); }

  void write(std::string_view bytes) override { pending_.append(bytes); }
  void flush() override {
    bytes_->append(pending_);
    pending_.clear();
  }

 private:
  std::string* bytes_;
  std::string pending_;
};

}  // namespace vex::test
