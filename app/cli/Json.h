// The little JSON the verbs write: texts are already UTF-8 and need only their quotes,
// backslashes and control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::app {

// `utf8` as a JSON string, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace zelvo::app
