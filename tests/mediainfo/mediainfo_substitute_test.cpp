/*
 * Drives the substitute through one scripted sequence of opens, queries and closes, compares the
 * recorded calls and counts, and checks that a MediaInfoFile owner closes its handle exactly once.
 */
#include "mediainfo_substitute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sub = mediainfo_substitute;

namespace {

class MediaInfoSubstituteTest : public testing::Test {
protected:
    // State outlives each test, so every test starts from an empty record.
    void SetUp() override { sub::Reset(); }
};

TEST_F(MediaInfoSubstituteTest, RecordsCallsAndAnswersFromTheScript) {
    sub::Script({{{Stream_Audio, "Codec"}, "AC3"}, {{Stream_General, "PlayTime"}, "2000.9"}});
    MediaInfoHandle handle = MediaInfo_Open("song.ac3");
    // A later script does not change what an open handle answers.
    sub::Script({{{Stream_Audio, "Codec"}, "PCM"}});
    EXPECT_EQ(MediaInfo_Get(handle, Stream_Audio, 0, "Codec", Info_Text, Info_Name), "AC3");
    EXPECT_EQ(MediaInfo_Get(handle, Stream_General, 0, "PlayTime", Info_Text, Info_Name), "2000.9");
    EXPECT_EQ(MediaInfo_Get(handle, Stream_General, 0, "Codec", Info_Text, Info_Name), "");
    // Info_Name as the info kind makes the query non-plain, so the scripted Codec answer is not
    // given.
    EXPECT_EQ(MediaInfo_Get(handle, Stream_Audio, 1, "Codec", Info_Name, Info_Name), "");
    MediaInfo_Close(handle);
    EXPECT_EQ(MediaInfo_Get(handle, Stream_Audio, 0, "Codec", Info_Text, Info_Name), "");
    MediaInfo_Close(handle);

    // A null name is recorded as "(null)", leaves LastOpenedName "" and takes the current script,
    // hence "PCM".
    MediaInfoHandle next = MediaInfo_Open(nullptr);
    EXPECT_EQ(MediaInfo_Get(next, Stream_Audio, 0, "Codec", Info_Text, Info_Name), "PCM");

    const std::vector<std::string> expected = {
        "Open song.ac3",
        "Get Audio Codec",
        "Get General PlayTime",
        "Get General Codec",
        "Get Audio Codec [stream 1, info 0, search 0]",
        "Close",
        "Get Audio Codec [closed]",
        "Close [closed]",
        "Open (null)",
        "Get Audio Codec",
    };
    EXPECT_EQ(sub::Calls(), expected);
    EXPECT_EQ(sub::Opens(), 2);
    EXPECT_EQ(sub::Closes(), 2);
    // The first handle was closed twice and the second never.
    EXPECT_EQ(sub::ClosesPerOpen(), (std::vector<int>{2, 0}));
    EXPECT_EQ(sub::LastOpenedName(), "");

    sub::Reset();
    // After Reset, next belongs to an older generation and counts as unknown; ClosesPerOpen is
    // empty because files was cleared.
    MediaInfo_Close(next);
    EXPECT_EQ(sub::Calls(), std::vector<std::string>{"Close [unknown]"});
    EXPECT_TRUE(sub::ClosesPerOpen().empty());
}

TEST_F(MediaInfoSubstituteTest, OwnerClosesExactlyOnce) {
    sub::Script({{{Stream_Audio, "Channels"}, "2"}});
    {
        // Leaving this block must close the handle; ClosesPerOpen of {1} proves one close for the
        // one open.
        MediaInfoFile file(std::string("a.wav"));
        EXPECT_EQ(file.get(Stream_Audio, "Channels"), "2");
    }
    EXPECT_EQ(sub::ClosesPerOpen(), std::vector<int>{1});
    EXPECT_EQ(sub::LastOpenedName(), "a.wav");
    EXPECT_EQ(sub::Calls(), (std::vector<std::string>{"Open a.wav", "Get Audio Channels", "Close"}));
}

}  // namespace
