#include "base/LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelvo::base {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// Position of the first CR or LF in [p, end), or end. Two vectorised scans beat one
// byte-by-byte loop, because almost every file has only one kind of terminator.
const char* FindTerminator(const char* p, const char* end) {
  const auto* lf =
      static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* limit = lf ? lf : end;
  const auto* cr =
      static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
  return cr ? cr : limit;
}

// Byte counts in runs of 255 with a byte-wide counter, which the compiler turns into
// compare-and-subtract on whole vectors.
int64_t CountByte(const char* b, std::size_t n, char wanted) {
  int64_t total = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t run = std::min<std::size_t>(255, n - i);
    uint8_t count = 0;
    for (std::size_t j = 0; j < run; ++j) count += b[i + j] == wanted;
    total += count;
    i += run;
  }
  return total;
}

int64_t CountCrLf(const char* b, std::size_t n) {
  int64_t total = 0;
  for (std::size_t i = 0; i + 1 < n;) {
    const std::size_t run = std::min<std::size_t>(255, n - 1 - i);
    uint8_t count = 0;
    for (std::size_t j = 0; j < run; ++j) count += (b[i + j] == '\r') & (b[i + j + 1] == '\n');
    total += count;
    i += run;
  }
  return total;
}

}  // namespace

LineReader::~LineReader() {
  Close();
}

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

bool LineReader::AtEnd() {
  return !Fill();
}

int64_t LineReader::CountRemainingLines() {
  if (fd_ < 0) return -1;
  const off_t resume = ::lseek(fd_, 0, SEEK_CUR);
  if (resume < 0) return -1;
  // Lines = LFs + CRs - CR LF pairs, plus a last line without a terminator; every count is a
  // plain loop the compiler vectorises.
  std::vector<char> block(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
  int64_t lf = 0, cr = 0, pairs = 0;
  char previous = 0;
  bool any = false;
  for (;;) {
    if (!block.empty()) {
      any = true;
      const char* b = block.data();
      lf += CountByte(b, block.size(), '\n');
      if (previous == '\r' && *b == '\n') ++pairs;
      const int64_t crs = CountByte(b, block.size(), '\r');
      cr += crs;
      if (crs > 0) pairs += CountCrLf(b, block.size());
      previous = block.back();
    }
    block.resize(kBufferSize);
    ssize_t n;
    do n = ::read(fd_, block.data(), block.size());
    while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    block.resize(static_cast<std::size_t>(n));
  }
  if (::lseek(fd_, resume, SEEK_SET) < 0) return -1;
  const bool open = any && previous != '\n' && previous != '\r';
  return lf + cr - pairs + (open ? 1 : 0);
}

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
    const std::size_t take = run < room ? run : room;
    // A whole line into a text without room for it gets a block of its own size: growing the
    // text would double its room, and a program keeps a million of them.
    if (line.empty() && take > line.capacity() && term != stop)
      line = std::string(start, take);
    else
      line.append(start, take);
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
