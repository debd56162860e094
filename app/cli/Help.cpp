/*
 * Turns the help tables into terminal text and into a roff manual page. Synopsis builds the usage
 * line that HelpText, UsageError and ManPage share. For the terminal, Wrap and OptionLines break
 * lines and set columns; for the page, table text goes through Roff and line breaking is left to
 * the roff reader. Name, args and exits are read without a null check, so a table must use "" for
 * what it lacks.
 */
#include "app/cli/Help.h"

#include <algorithm>
#include <cstdio>

namespace zelvo::app {
namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kWidestForm = 26;  // longer forms get their text on the next line

// Counts the bytes that do not continue a UTF-8 character (those look like 10xxxxxx): "Порт" is 8
// bytes but counts 4. Byte lengths would misplace the columns of Cyrillic text.
std::size_t CodePoints(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string OptionLines(const VerbHelp& help) {
  std::size_t column = 0;
  for (const OptionHelp& option : help.options)
    if (CodePoints(option.form) <= kWidestForm) column = std::max(column, CodePoints(option.form));
  // Two spaces before the form and at least two after it. For the forms VERB and --man the widest
  // is 5, so texts start after 9 columns and get 71 characters a line.
  column += 4;
  std::string text;
  for (const OptionHelp& option : help.options) {
    std::string first = "  " + std::string(option.form);
    std::string body = Wrap(option.text, kWidth - column, column);
    if (CodePoints(first) + 2 <= column) {
      // Wrap has indented the first line too, so the form replaces part of that indent: "  --man"
      // takes 7 of the 9 spaces and 2 remain as the gap. Only spaces are cut, one byte each, so a
      // code point count is right for erase.
      body.erase(0, CodePoints(first));
      text += first + body;
    } else {
      text += first + "\n" + body;
    }
  }
  return text;
}

// Text as roff reads it: backslashes and hyphens escaped, no line taken for a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // The zero-width \& keeps a leading dot or apostrophe from starting a request. Only the start of
  // the text is tested, so table texts should hold no line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManVerb(const VerbHelp& help) {
  std::string page = ".SS \"" + Roff(Synopsis(help)) + "\"\n" + Roff(help.summary) + "\n";
  for (const OptionHelp& option : help.options)
    page += ".TP\n.B " + Roff(option.form) + "\n" + Roff(option.text) + "\n";
  if (*help.exits) page += ".PP\nExit status: " + Roff(help.exits) + ".\n";
  return page;
}

constexpr const char* kEnvironment[][2] = {
    {"ZELVO_PORT",
     "the serial device to talk to when --port is not given; wins over the port chosen in "
     "the window and over COM n of code.cfg"},
    {"ZELVO_SYSTEM_ROOT",
     "a folder whose sys/, dev/ and proc/ stand for the machine's own trees when "
     "serial ports are listed (for tests)"},
    {"XDG_DATA_HOME",
     "where the copy of the demo machine folder is kept (default ~/.local/share), as "
     "zelvo/machine"},
};

constexpr const char* kFiles[][2] = {
    {"code.cfg", "the machine's parameters, in the machine folder"},
    {"Motor.set", "the motor profile, in the machine folder"},
    {"host.cfg",
     "this computer's own settings for the machine folder: the serial port chosen in the "
     "window"},
    {"B1.abn", "the firmware image that flash sends by default"},
};

// The rows arrive as a bare pointer that has lost the array's length, hence count.
std::string ManTable(const char* const (*rows)[2], std::size_t count) {
  std::string page;
  for (std::size_t i = 0; i < count; ++i)
    page += ".TP\n.B " + Roff(rows[i][0]) + "\n" + Roff(rows[i][1]) + "\n";
  return page;
}

}  // namespace

std::string Synopsis(const VerbHelp& help) {
  std::string text = "zelvo";
  if (*help.name) text += std::string(" ") + help.name;
  if (*help.args) text += std::string(" ") + help.args;
  // Options marked inArgs are left out, so that one spelled out in args does not show twice.
  for (const OptionHelp& option : help.options)
    if (!option.inArgs) text += std::string(" [") + option.form + "]";
  return text;
}

std::string Wrap(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the joining space: at width 10, a line of 5 takes a word of 4 (5+1+4) but not one
    // of 5. A word wider than width is not split; it gets a line of its own.
    if (!line.empty() && CodePoints(line) + 1 + CodePoints(word) > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // After the last word this is size + 1, which ends the loop.
    start = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

std::string HelpText(const VerbHelp& help) {
  std::string text = "usage: " + Synopsis(help) + "\n\n" + Wrap(help.summary, kWidth, 0);
  if (!help.options.empty()) text += "\n" + OptionLines(help);
  if (*help.exits) text += "\n" + Wrap(std::string("Exit: ") + help.exits + ".", kWidth, 0);
  return text;
}

int UsageError(const VerbHelp& help, const std::string& error) {
  const std::string who = *help.name ? std::string("zelvo ") + help.name : std::string("zelvo");
  std::fprintf(stderr, "%s: %s\nusage: %s\n", who.c_str(), error.c_str(), Synopsis(help).c_str());
  return 2;
}

std::string ManPage(const VerbHelp& window, std::span<const VerbHelp* const> verbs,
                    const std::string& version) {
  // The empty .TH field is the date.
  std::string page = ".TH ZELVO 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
  page +=
      ".SH NAME\nzelvo \\- host of a CNC milling machine: plans G\\-code programs and drives the "
      "controller board\n";
  page += ".SH SYNOPSIS\n" + Roff(Synopsis(window)) + "\n.br\nzelvo VERB [OPTIONS]\n";
  page += ".SH DESCRIPTION\n" + Roff(window.summary) + "\n";
  for (const OptionHelp& option : window.options)
    page += ".TP\n.B " + Roff(option.form) + "\n" + Roff(option.text) + "\n";
  page += ".SH VERBS\n";
  for (const VerbHelp* verb : verbs) page += ManVerb(*verb);
  page += ".SH ENVIRONMENT\n" + ManTable(kEnvironment, std::size(kEnvironment));
  page += ".SH FILES\n" + ManTable(kFiles, std::size(kFiles));
  return page;
}

}  // namespace zelvo::app
