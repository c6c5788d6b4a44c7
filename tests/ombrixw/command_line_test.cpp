// The encoder's command line, and that the process layer's splitting gives each path back.
#include <gtest/gtest.h>

#include "command_line.h"
#include "winapi/winapi.h"

using namespace ombrix;

// Checks the exact encoder command line EncoderCommandLine builds, that winapi::SplitCommandLine
// splits it back into the same arguments for awkward paths, and the quoting QuotedArgument
// applies.
TEST(EncoderCommandLine, DefaultsReadAsTheEncoderExpects)
{
    // The codec name is lowercased, the bit rate gets "k" appended and both paths are quoted,
    // including one with a blank.
    EXPECT_EQ(EncoderCommandLine("/m/in put.wav", "192", "48000", "2", "AC3", "/m/out.ac3"),
              "ffmpeg -i \"/m/in put.wav\" -ab 192k -ar 48000 -ac 2 -acodec ac3 -y \"/m/out.ac3\"");
    EXPECT_EQ(EncoderCommandLine("a", "448", "44100", "2", "MP2", "b.ac3"),
              "ffmpeg -i \"a\" -ab 448k -ar 44100 -ac 2 -acodec mp2 -y \"b.ac3\"");
}

class PathRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(PathRoundTrip, EachPathReachesTheEncoderWhole)
{
    const std::string path = GetParam();
    // The output path is the source path plus ".ac3", so both quoted arguments go through the same
    // awkward characters.
    const auto args =
        winapi::SplitCommandLine(EncoderCommandLine(path, "192", "48000", "2", "AC3", path + ".ac3"));
    const std::vector<std::string> expected{"ffmpeg", "-i",      path,  "-ab", "192k", "-ar", "48000",
                                            "-ac",    "2",       "-acodec", "ac3", "-y", path + ".ac3"};
    EXPECT_EQ(args, expected);
}

// Quotes, trailing backslashes, shell characters, a tab and the empty string must each come back
// as one whole argument.
INSTANTIATE_TEST_SUITE_P(Paths, PathRoundTrip,
                         ::testing::Values("/plain/path.wav", "/with blanks/a b.wav", "/q/a \"quoted\" name",
                                           "/q/\"", "/back\\slash", "/trailing\\", "/both\\\"mixed\\\\\"",
                                           "-leading-dash.wav", "/$(touch pwned) `id`;|&.wav",
                                           "/Ünïcödé/Grüße.wav", "\t tab", ""));

TEST(QuotedArgument, LeavesOrdinaryPathsByteForByte)
{
    EXPECT_EQ(QuotedArgument("/a b/c.wav"), "\"/a b/c.wav\"");
    EXPECT_EQ(QuotedArgument("C:\\x\\y.wav"), "\"C:\\x\\y.wav\"");
    // An inner quote gets a backslash, and a trailing backslash is doubled so it does not escape
    // the closing quote.
    EXPECT_EQ(QuotedArgument("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(QuotedArgument("end\\"), "\"end\\\\\"");
}
