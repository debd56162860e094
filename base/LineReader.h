// Reads a text file line by line, the way every file of the machine folder is read: a line
// ends at CR, LF or CR LF, and a last line without a terminator still counts. Lines can be
// capped so that a binary file without line breaks never has to fit in memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zelvo::base {

class LineReader {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the path cannot be opened for reading or is a folder.
  bool Open(const std::string& path);
  void Close();

  // True when no byte is left (or reading failed).
  bool AtEnd();

  // Reads the next line without its terminator; false at the end. At most `maxLength` bytes
  // are kept; the rest of a longer line is skipped and Truncated() tells so.
  bool ReadLine(std::string& line, std::size_t maxLength = kNoLimit);

  // Counts the lines still to be read (by the same rule as ReadLine) and goes back to where
  // reading stood; -1 when the file cannot be read again. Lets a caller reserve room once.
  int64_t CountRemainingLines();

  bool Truncated() const { return truncated_; }
  bool Failed() const { return failed_; }  // a read error after opening
  int64_t Size() const { return size_; }   // bytes, as the file was when opened
  int64_t Consumed() const { return consumed_; }

 private:
  bool Fill();
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int64_t size_ = 0;
  int64_t consumed_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool truncated_ = false;
};

}  // namespace zelvo::base
