/*
 * Checks how a program line is cut into words, through the helper Words for whole lines and
 * through direct calls where SkipComment has to come between two words. A Tokenizer keeps its
 * place in the line, so each NextWord call continues behind the last one, and an empty word means
 * the line is used up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcode/Tokenizer.h"

namespace zelvo::gcode {
namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  Tokenizer tokenizer(line);
  // An empty word is the only end signal, so a blank must never be returned as an empty word.
  for (std::string_view w = tokenizer.NextWord(); !w.empty(); w = tokenizer.NextWord())
    words.emplace_back(w);
  return words;
}

TEST(Tokenizer, SplitsWordsAtLettersAndBlanks) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  // Spaces vanish, but a tab comes back as a word of its own. The byte 0xC0 also starts a word and
  // takes the digit behind it; its literal is split in two because a hex escape would otherwise
  // swallow the 2.
  const Row rows[] = {
      {"G01X10.5Y-3", {"G01", "X10.5", "Y-3"}},
      {"G1X10F15000", {"G1", "X10", "F15000"}},
      {"  G0   X1  ", {"G0", "X1"}},
      {"(abc)", {"(", "a", "b", "c", ")"}},
      {"ab", {"a", "b"}},
      {"X10\tY5", {"X10", "\t", "Y5"}},
      {"x1.5*2@3", {"x1.5*2@3"}},
      {"%", {"%"}},
      {"X123456789.123456Y5", {"X123456789.123456", "Y5"}},
      {"A12345678 B1234567", {"A12345678", "B1234567"}},
      {"X1\xC0"
       "2",
       {"X1",
        "\xC0"
        "2"}},
      {"Z-0.5(c)", {"Z-0.5", "(", "c", ")"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Words(row.line), row.words);
  }
}

TEST(Tokenizer, SemicolonEndsTheWordAndTheLine) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"X10;comment", {"X10"}},
      {"F300;", {"F300"}},
      {"G0 X10;Z-5 too deep", {"G0", "X10"}},
      {"X20 ;; Y5", {"X20"}},
      {";G0 X5", {}},
      {"G1 ; X5", {"G1"}},
      {"X1234567890;Y1", {"X1234567890"}},
      {"X12345678;Y1", {"X12345678"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Words(row.line), row.words);
  }
}

TEST(Tokenizer, SkipCommentResumesAfterTheClosingParenthesis) {
  Tokenizer closed("(a;b) X10");
  EXPECT_EQ(closed.NextWord(), "(");
  // Called once the opening parenthesis has been returned. The semicolon inside the comment does
  // not end the line here, so X10 is still found.
  closed.SkipComment();
  EXPECT_EQ(closed.NextWord(), "X10");
  EXPECT_EQ(closed.NextWord(), "");

  Tokenizer open("G1 (X10 Y5");
  EXPECT_EQ(open.NextWord(), "G1");
  EXPECT_EQ(open.NextWord(), "(");
  // Without a closing parenthesis the comment runs to the end of the line.
  open.SkipComment();
  EXPECT_EQ(open.NextWord(), "");
}

}  // namespace
}  // namespace zelvo::gcode
