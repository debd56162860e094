// Writing a file so that a crash, a kill or a full disk never leaves half of it: the bytes go
// to a temporary beside it, which is flushed and renamed over it only once complete. A kill
// can still leave that temporary behind; the next replacement of the same file removes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelvo::base {

// Takes the next piece of the file's bytes; false when it could not be written.
using ByteSink = std::function<bool(std::string_view bytes)>;

// Replaces `path` with what `produce` writes through the sink it is given. False (the old file
// untouched, the temporary gone) when `produce` or a write fails. The new file keeps the
// permissions of the one it replaces, 0644 when there was none.
bool ReplaceFileWith(const std::string& path, const std::function<bool(const ByteSink&)>& produce);

// ReplaceFileWith for bytes that are all at hand.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Removes the temporaries ".NAME.XXXXXX" of `path` that a replacement killed half way left
// behind: of this user, not held by a replacement still running, untouched for a few seconds.
// Returns how many went.
int RemoveStaleTemporaries(const std::string& path);

}  // namespace zelvo::base
