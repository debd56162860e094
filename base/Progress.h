// The report every long pipeline step gives: a percentage and a status text. The window's
// version also paints pending events so it stays alive; an empty callback reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zelvo::base {

using ProgressCallback = std::function<void(int32_t value, std::string_view text)>;

inline void Report(const ProgressCallback& progress, int32_t value, std::string_view text) {
  if (progress) progress(value, text);
}

}  // namespace zelvo::base
