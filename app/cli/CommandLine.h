// The command line of `zelvo VERB ...`: positional words, options that take a value
// ("--dir DIR" or "--dir=DIR") and plain flags ("--json").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::app {

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name without "--" -> value
  std::set<std::string> flags;
  std::string error;  // empty when the words made sense

  bool Has(const std::string& flag) const {
    return flags.count(flag) > 0 || values.count(flag) > 0;
  }
  std::optional<std::string> Get(const std::string& name) const;
  std::string GetOr(const std::string& name, const std::string& fallback) const;
};

// `valueOptions` lists the options that take a value; any other "--word" is a flag, unless
// `knownFlags` is not empty and does not list it (then it is an error).
CommandLine ParseCommandLine(const std::vector<std::string>& words,
                             const std::set<std::string>& valueOptions,
                             const std::set<std::string>& knownFlags = {});

// `text` as a whole decimal number of 0 or more, digits only ("10abc", "1e3", "-1", "+3" and
// numbers beyond 32 bits are none).
bool ReadWholeNumber(std::string_view text, int32_t& value);

// The option `name` as a program line number (0 or more) in `value`; false when it is given
// without one, or with anything but digits. An absent option leaves `value` alone.
bool ReadLineNumber(const CommandLine& line, const std::string& name, int32_t& value);

}  // namespace zelvo::app
