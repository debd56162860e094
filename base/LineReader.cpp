#include "base/LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvo::base {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// Position of the first CR or LF in [p, end), or end. Two vectorised scans beat one
// byte-by-byte loop, because almost every file has only one kind of terminator.
const char* FindTerminator(const char* p, const char* end) {
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* limit = lf ? lf : end;
  const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
  return cr ? cr : limit;
}

}  // namespace

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  buffer_.resize(kBufferSize);
  begin_ = end_ = 0;
  consumed_ = 0;
  eof_ = failed_ = truncated_ = false;
  return true;
}

void LineReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
}

// Refills the buffer when it is empty; false when nothing more can be read.
bool LineReader::Fill() {
  if (begin_ < end_) return true;
  if (eof_ || fd_ < 0) return false;
  begin_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    eof_ = true;
    return false;
  }
}

bool LineReader::AtEnd() { return !Fill(); }

bool LineReader::ReadLine(std::string& line, std::size_t maxLength) {
  line.clear();
  truncated_ = false;
  if (!Fill()) return false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* term = FindTerminator(start, stop);
    const std::size_t run = static_cast<std::size_t>(term - start);
    const std::size_t room = line.size() < maxLength ? maxLength - line.size() : 0;
    if (run > room) truncated_ = true;
    line.append(start, run < room ? run : room);
    begin_ += run;
    consumed_ += static_cast<int64_t>(run);
    if (term != stop) {
      const bool cr = *term == '\r';
      ++begin_;
      ++consumed_;
      // A CR may be the first half of CR LF, whose LF can sit in the next block.
      if (cr && Fill() && buffer_[begin_] == '\n') {
        ++begin_;
        ++consumed_;
      }
      return true;
    }
    if (!Fill()) return true;  // last line without a terminator
  }
}

}  // namespace zelvo::base
