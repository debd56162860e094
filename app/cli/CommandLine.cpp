/*
 * Sorts command words into positional words, option values and flags in one pass, and reads values
 * back out, numbers included. Parsing stops at the first bad word and returns what was gathered so
 * far with error set, so callers test error before anything else.
 */
#include "app/cli/CommandLine.h"

#include <charconv>

namespace zelvo::app {

std::optional<std::string> CommandLine::Get(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::string CommandLine::GetOr(const std::string& name, const std::string& fallback) const {
  return Get(name).value_or(fallback);
}

CommandLine ParseCommandLine(const std::vector<std::string>& words,
                             const std::set<std::string>& valueOptions,
                             const std::set<std::string>& knownFlags) {
  CommandLine line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words such as "-", "--" and "-x" count as positional: an option needs "--" and at least one
    // more character.
    if (word.size() < 3 || word.rfind("--", 0) != 0) {
      line.positional.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (valueOptions.count(name)) {
      if (!value) {
        if (i + 1 >= words.size()) {
          line.error = "option --" + name + " needs a value";
          return line;
        }
        // The next word is taken even if it starts with "--"; stepping i keeps it from being read
        // twice.
        value = words[++i];
      }
      // A repeated option keeps its last value.
      line.values[name] = *value;
    } else if (!knownFlags.empty() && !knownFlags.count(name)) {
      line.error = "unknown option --" + name;
      return line;
    } else {
      line.flags.insert(name);
    }
  }
  return line;
}

bool ReadWholeNumber(std::string_view text, int32_t& value) {
  // from_chars takes no plus and no leading spaces but does accept a minus, so the sign test is
  // what turns "-0" away. For "10abc" it stops at 'a' after storing 10, so value may change
  // although the answer is false.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && !text.empty() && text[0] != '-';
}

bool ReadLineNumber(const CommandLine& line, const std::string& name, int32_t& value) {
  const auto text = line.Get(name);
  if (!text) return true;
  // A local number keeps the caller's value intact when the read fails partway.
  int32_t number = 0;
  if (!ReadWholeNumber(*text, number)) return false;
  value = number;
  return true;
}

}  // namespace zelvo::app
