/*
 * Runs the MediaInfoFile binding against real inputs and compares its answers with what each input
 * must give. Each Source row either builds its file in the test's own TempDir, with ffmpeg for
 * tones and a picture or directly for a text file, or names a missing file, a folder or nothing.
 * Every Expected field is then read with get and compared whole, or by prefix for durations.
 * Further tests check the file size against the disk, a null name and handle, two handles open at
 * once, and a non-ASCII name under several locales, which are set back afterwards.
 */
#include "mediainfo.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using media_fixtures::Concat;
using media_fixtures::LavfiPicture;
using media_fixtures::LavfiTone;
using media_fixtures::MakeMedia;
using media_fixtures::MakeTextFile;
using media_fixtures::TempDir;

namespace {

// One field to query: the stream kind and parameter name as passed to get, and the text expected
// back.
struct Expected {
    stream_t kind;
    const char* parameter;
    std::string value;
    bool prefixOnly = false;  // for durations, whose fraction depends on the encoder
};

// One input: name titles the test, make builds the file in the given folder and returns the path
// to open, and expected lists the fields to check.
struct Source {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    std::vector<Expected> expected;
};

// Every field the program asks for; a source that cannot be read answers "" to each.
std::vector<Expected> allEmpty() {
    return {{Stream_Audio, "Codec", ""},        {Stream_General, "PlayTime", ""},
            {Stream_General, "FileSize", ""},   {Stream_Audio, "BitRate", ""},
            {Stream_Audio, "Codec_String", ""}, {Stream_Audio, "SamplingRate", ""},
            {Stream_Audio, "Channels", ""}};
}

// Makes a three-second stereo tone at sampleRate, with the encoder options placed after the input
// arguments and before the path that MakeMedia appends.
std::string audioFile(const TempDir& dir, const char* name, int sampleRate, std::vector<std::string> encoder) {
    return MakeMedia(dir.path(), name, Concat(LavfiTone(3, sampleRate, 2), encoder));
}

// For the Wav row, BitRate 1411200 is 44100 samples × 16 bits × 2 channels of pcm_s16le. PlayTime
// is in milliseconds, so the 3 s tone reads 3000 followed by an encoder-dependent fraction. The
// text file named .wav shows that the extension alone yields no codec.
const Source kSources[] = {
    {"Wav",
     [](const TempDir& dir) { return audioFile(dir, "tone.wav", 44100, {"-c:a", "pcm_s16le"}); },
     {{Stream_Audio, "Codec", "PCM"},
      {Stream_Audio, "Codec_String", "PCM"},
      {Stream_Audio, "SamplingRate", "44100"},
      {Stream_Audio, "Channels", "2"},
      {Stream_Audio, "BitRate", "1411200"},
      {Stream_General, "PlayTime", "3000", true}}},
    {"Mp3",
     [](const TempDir& dir) { return audioFile(dir, "tone.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}); },
     {{Stream_Audio, "Codec", "MPA1L3"},
      {Stream_Audio, "Codec_String", "MPEG-1 Audio layer 3"},
      {Stream_Audio, "SamplingRate", "44100"},
      {Stream_Audio, "Channels", "2"},
      {Stream_Audio, "BitRate", "128000"}}},
    {"Ac3",
     [](const TempDir& dir) { return audioFile(dir, "tone.ac3", 48000, {"-c:a", "ac3", "-b:a", "192k"}); },
     {{Stream_Audio, "Codec", "AC3"},
      {Stream_Audio, "Codec_String", "AC3"},
      {Stream_Audio, "SamplingRate", "48000"},
      {Stream_Audio, "Channels", "2"},
      {Stream_Audio, "BitRate", "192000"}}},
    {"Mp2",
     [](const TempDir& dir) { return audioFile(dir, "tone.mp2", 48000, {"-c:a", "mp2", "-b:a", "192k"}); },
     {{Stream_Audio, "Codec", "MPA1L2"},
      {Stream_Audio, "Codec_String", "MPEG-1 Audio layer 2"},
      {Stream_Audio, "SamplingRate", "48000"},
      {Stream_Audio, "Channels", "2"},
      {Stream_Audio, "BitRate", "192000"},
      {Stream_General, "PlayTime", "3000", true}}},
    // The duration shows the file was read, so the empty audio fields mean "no audio stream".
    {"VideoOnlyAvi",
     [](const TempDir& dir) { return MakeMedia(dir.path(), "picture.avi", Concat(LavfiPicture(2), {"-c:v", "mpeg4"})); },
     {{Stream_General, "PlayTime", "2000", true},
      {Stream_Audio, "Codec", ""},
      {Stream_Audio, "Codec_String", ""},
      {Stream_Audio, "BitRate", ""}}},
    {"TextFile",
     [](const TempDir& dir) { return MakeTextFile(dir.path(), "notes.wav", "not a sound\n"); },
     {{Stream_Audio, "Codec", ""}, {Stream_General, "PlayTime", ""}}},
    {"MissingFile", [](const TempDir& dir) { return dir.file("missing.wav"); }, allEmpty()},
    {"Folder", [](const TempDir& dir) { return dir.path(); }, allEmpty()},
    {"EmptyName", [](const TempDir&) { return std::string(); }, allEmpty()},
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

class MediaInfoSourceTest : public testing::TestWithParam<Source> {
protected:
    // Created before the row's make runs, and removed with its contents when the test ends.
    TempDir dir_;
};

TEST_P(MediaInfoSourceTest, AnswersTheFieldsTheProgramReads) {
    const Source& source = GetParam();
    // MakeMedia throws when ffmpeg fails, and gtest reports that as a failure of this row.
    const std::string path = source.make(dir_);
    MediaInfoFile file(path);
    for (const Expected& expected : source.expected) {
        SCOPED_TRACE(std::string(expected.parameter) + " of stream kind " + std::to_string(expected.kind));
        const std::string answer = file.get(expected.kind, expected.parameter);
        if (expected.prefixOnly) {
            // If the answer is shorter than the expected prefix, substr keeps the whole answer and
            // the comparison fails.
            EXPECT_EQ(answer.substr(0, expected.value.size()), expected.value) << "whole answer: " << answer;
        } else {
            EXPECT_EQ(answer, expected.value);
        }
    }
}

// Rows are named by their name field, which holds only letters and digits, as gtest requires for
// test names.
INSTANTIATE_TEST_SUITE_P(Sources, MediaInfoSourceTest, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& row) { return std::string(row.param.name); });

TEST(MediaInfoBindingTest, FileSizeIsTheSizeOnDisk) {
    TempDir dir;
    const std::string path = MakeMedia(dir.path(), "tone.wav", LavfiTone(1, 44100, 2));
    MediaInfoFile file(path);
    // The binding's answer is compared, as decimal text, with the size std::filesystem reads from
    // disk.
    EXPECT_EQ(file.get(Stream_General, "FileSize"), std::to_string(std::filesystem::file_size(path)));
}

TEST(MediaInfoBindingTest, NullNameAndNullHandleAnswerEmpty) {
    // The cast picks the const char* constructor; the handle still exists, and get on it answers
    // empty.
    MediaInfoFile file(static_cast<const char*>(nullptr));
    EXPECT_NE(file.handle(), nullptr);
    EXPECT_EQ(file.get(Stream_Audio, "Codec"), "");
    // The library itself answers a null handle with a note to the developer.
    EXPECT_EQ(MediaInfo_Get(nullptr, Stream_Audio, 0, "Codec", Info_Text, Info_Name), "");
    // Closing a null handle has to return for the test to pass.
    MediaInfo_Close(nullptr);
}

// A binding that shared one library handle between opens would mix these up.
TEST(MediaInfoBindingTest, HandlesOpenAtOnceAnswerForTheirOwnFile) {
    TempDir dir;
    const std::string ac3 = MakeMedia(dir.path(), "tone.ac3", Concat(LavfiTone(1, 48000, 2), {"-c:a", "ac3"}));
    const std::string wav = MakeMedia(dir.path(), "tone.wav", LavfiTone(1, 44100, 2));
    MediaInfoFile first(ac3);
    MediaInfoFile second(wav);
    // The queries alternate between the two handles, and the last goes back to the first one after
    // the second was read.
    EXPECT_EQ(first.get(Stream_Audio, "Codec"), "AC3");
    EXPECT_EQ(second.get(Stream_Audio, "Codec"), "PCM");
    EXPECT_EQ(first.get(Stream_Audio, "SamplingRate"), "48000");
}

// Qt hands names over in UTF-8 whatever the locale; under the C and POSIX locales (Qt 6.4
// keeps them) the name must still reach the file byte for byte.
class NonAsciiNameTest : public testing::TestWithParam<const char*> {};

TEST_P(NonAsciiNameTest, OpensTheNameByteForByteUnderAnyLocale) {
    // Copied, because the pointer setlocale returns may be overwritten by the next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // C.UTF-8 need not be installed; a missing locale skips the row instead of failing it.
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) {
        GTEST_SKIP() << "no locale " << GetParam();
    }
    TempDir dir;
    // The name holds non-ASCII letters, a space and an apostrophe, written here in UTF-8.
    const std::string path = MakeMedia(dir.path(), "Grüße d'été.ac3", Concat(LavfiTone(1, 48000, 2), {"-c:a", "ac3"}));
    const MediaInfoFile media(path);
    const std::string codec = media.get(Stream_Audio, "Codec");
    const std::string name = media.get(Stream_General, "CompleteName");
    // Restored before any check, so the next test runs under the previous locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(codec, "AC3");
    // CompleteName equal to the path shows the name reached the library unchanged.
    EXPECT_EQ(name, path);
}

INSTANTIATE_TEST_SUITE_P(Locales, NonAsciiNameTest, testing::Values("C", "POSIX", "C.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores in names, so
                             // C.UTF-8 becomes C_UTF_8.
                             for (const char c : std::string(row.param)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
