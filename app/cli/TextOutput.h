// The buffer the long listings of the verbs write through: a record is written straight into
// room asked for beforehand, and the buffer goes to the stream in large pieces, so a listing
// of millions of lines makes no string per line and few calls to the stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

namespace zelvo::app {

class TextOutput {
 public:
  explicit TextOutput(std::FILE* out) : out_(out), buffer_(kSize) {}
  ~TextOutput() { Flush(); }
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Where the next `n` bytes go; Done with the end of what was written there.
  char* Room(std::size_t n) {
    if (buffer_.size() - used_ < n) {
      Flush();
      if (buffer_.size() < n) buffer_.resize(n);
    }
    return buffer_.data() + used_;
  }
  void Done(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  void Write(std::string_view text) {
    char* at = Room(text.size());
    text.copy(at, text.size());
    Done(at + text.size());
  }

  void Flush() {
    if (used_ > 0) std::fwrite(buffer_.data(), 1, used_, out_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 1 << 18;
  std::FILE* out_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace zelvo::app
