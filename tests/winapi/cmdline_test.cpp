/*
 * Checks winapi::SplitCommandLine against a table of command lines and the argument lists each
 * must split into. The rows cover blanks and tabs, quoted runs, backslashes before a quote,
 * doubled quotes inside quotes and unterminated quotes, and each row becomes one test named after
 * the row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winapi.h"

namespace {

struct SplitCase {
    const char* name;
    std::string commandLine;
    std::vector<std::string> args;
};

// Makes gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArguments) {
    EXPECT_EQ(winapi::SplitCommandLine(GetParam().commandLine), GetParam().args);
}

// Two worked rows. In a\\"b c" the two backslashes before a quote give one backslash and the quote
// opens a quoted run, so the blank is kept and one argument a\b c results. In "a""b" c the doubled
// quote inside quotes gives one literal quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyBlanksAndTabs", "  \t  ", {}},
        SplitCase{"BlanksAndTabsSeparate", " a\tb   c ", {"a", "b", "c"}},
        SplitCase{"QuotesGroup", R"("a b" c)", {"a b", "c"}},
        SplitCase{"QuotesInsideAWord", R"(ab"c d"ef)", {"abc def"}},
        SplitCase{"EmptyQuotesAreAnArgument", R"(a "" b)", {"a", "", "b"}},
        SplitCase{"OnlyEmptyQuotes", R"("")", {""}},
        SplitCase{"UnterminatedQuote", R"("open to the end)", {"open to the end"}},
        SplitCase{"BackslashesNotBeforeQuoteAreLiteral", R"(a\b a\\b C:\x\)", {R"(a\b)", R"(a\\b)", R"(C:\x\)"}},
        SplitCase{"OddBackslashesBeforeQuote", R"(a\"b a\\\"b)", {R"(a"b)", R"(a\"b)"}},
        SplitCase{"EvenBackslashesBeforeQuoteToggle", R"(a\\"b c")", {R"(a\b c)"}},
        SplitCase{"EvenBackslashesEndQuotedRun", R"("a\\" b)", {R"(a\)", "b"}},
        SplitCase{"TrailingBackslashInsideQuotes", R"("a\")", {R"(a")"}},
        SplitCase{"DoubledQuoteInsideQuotes", R"("a""b" c)", {R"(a"b)", "c"}},
        SplitCase{"DoubledQuoteThenClose", R"("a""" b)", {R"(a")", "b"}},
        SplitCase{"NewlineIsNotASeparator", "a\nb", {"a\nb"}},
        SplitCase{"EncoderLine", R"(ffmpeg -i "C:\My Music\a b.wav" -ab 192 -y "out.ac3")",
                  {"ffmpeg", "-i", R"(C:\My Music\a b.wav)", "-ab", "192", "-y", "out.ac3"}}),
    [](const testing::TestParamInfo<SplitCase>& row) { return std::string(row.param.name); });

}  // namespace
