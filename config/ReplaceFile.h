// Replacing a file whole: the new bytes are written beside it, flushed and renamed over it,
// so a crash or a full disk never leaves half a file, and the replacement keeps the old
// file's permissions.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::config {

// Writes `bytes` beside `path` and renames the result over it; the old file is untouched
// until the new one is complete on disk. False (and nothing changed) when that failed.
bool ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace zelvo::config
