// Browse's inspection against scripted MediaInfo answers that no real file gives, and the
// format and bit-rate choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "media_fixtures.h"
#include "mediainfo_substitute.h"
#include "modal_driver.h"

namespace sub = mediainfo_substitute;
using testsupport::ModalDriver;

namespace {

// The error dialog's caption is the application title, made from this test program's name.
const char* const kTableTitle = "unit1_inspection_table_tests";

// Every Browse in this file opens this name unless given another; the substitute answers with
// whatever is scripted, so the call log starts with kOpen.
const char* const kSource = "/scripted/source.ac3";

// An AC-3 source with every field the handler reads, PlayTime given.
sub::Answers Ac3(const std::string& playTime)
{
    // Keys pair a MediaInfo stream kind with a parameter name. PlayTime is given in milliseconds
    // as the rows read it: "2000" becomes 2 s, and at the default 192 kbit/s the estimate is 2 *
    // 192 / 8 = 48 KB.
    return {{{Stream_Audio, "Codec"}, "AC3"},          {{Stream_Audio, "Codec_String"}, "AC3"},
            {{Stream_Audio, "SamplingRate"}, "48000"}, {{Stream_Audio, "Channels"}, "2"},
            {{Stream_Audio, "BitRate"}, "192000"},     {{Stream_General, "PlayTime"}, playTime}};
}

// The same source without PlayTime, so the length comes from FileSize and the audio BitRate.
sub::Answers Ac3BySize(const std::string& fileSize, const std::string& bitRate)
{
    // Starts from the full set so that every other field stays; only PlayTime is removed, and
    // FileSize and BitRate are set. For example, "4000" and "160" give 4000 / (160 / 8) = 200 s.
    sub::Answers answers = Ac3("");
    answers.erase({Stream_General, "PlayTime"});
    answers[{Stream_General, "FileSize"}] = fileSize;
    answers[{Stream_Audio, "BitRate"}] = bitRate;
    return answers;
}

// The answers come in by value, so the caller's set is left unchanged; an existing entry is
// replaced.
sub::Answers With(sub::Answers answers, stream_t kind, const std::string& parameter, const std::string& value)
{
    answers[{kind, parameter}] = value;
    return answers;
}

class InspectionWindow : public testing::Test {
protected:
    // Resets the substitute before the window exists, so no script or call log from another test
    // is seen by this window's start.
    void SetUp() override
    {
        sub::Reset();
        forms::Application->CreateForm(ombrix::main);
        ombrix::main->Show();
    }
    void TearDown() override
    {
        // Nulls the pointer after deleting, so that the next SetUp's CreateForm builds a fresh
        // window and nothing reaches the old one.
        delete ombrix::main;
        ombrix::main = nullptr;
        sub::Reset();
    }

    ombrix::Tmain& window() { return *ombrix::main; }

    // Clicks Browse with `name` already in the open dialog and cancels the dialog, so `name` is
    // inspected with the answers scripted; an error box, if one comes, is accepted.
    // Returns the text of that box, or nothing.
    std::optional<std::string> BrowseScripted(const sub::Answers& answers, const std::string& name = kSource)
    {
        // The script must be in place before the click, because Browse inspects the file while the
        // click is handled.
        sub::Script(answers);
        window().importmedia->SetFileName(name);
        ModalDriver driver;
        driver.CancelDialog().AcceptBox();
        testsupport::Click(*window().Button2);
        std::optional<std::string> error;
        // Seen()[0] is the cancelled file dialog. A second window can only be the error box that
        // the driver's AcceptBox step met.
        if (driver.Seen().size() > 1) {
            const testsupport::SeenWindow& box = driver.Seen()[1];
            EXPECT_EQ(box.kind, "box");
            EXPECT_EQ(box.title, kTableTitle);
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.buttons, 1);
            error = box.text;
        }
        // No dialog may be left open, or the next Browse in the same test would meet it.
        EXPECT_FALSE(QApplication::activeModalWidget());
        return error;
    }

    // A first source of 10 s at the default 192 kbit/s, so that what a later run leaves in place
    // differs from the start values.
    void InspectPreviousSource()
    {
        // Gives 10 s at 192 kbit/s, that is 10 * 24 = 240 KB, the values held in the two constants
        // below. The reset afterwards makes Calls and ClosesPerOpen count only the run under test.
        ASSERT_EQ(BrowseScripted(Ac3("10000"), "/scripted/previous.ac3"), std::nullopt);
        ASSERT_EQ(window().audioinfo->Caption(), kPreviousFacts);
        sub::Reset();
    }

    static constexpr const char* kPreviousFacts = "AC3 48000rate 2channels 192000bitrate 10sec";
    static constexpr const char* kPreviousEstimate = "Output filesize: 240 KB";
};

// One scripted inspection. An empty error marks a success; then facts, estimate, seconds and kb
// are checked. Otherwise the previous source's values are checked.
struct Row {
    const char* name;
    sub::Answers answers;
    // Shown on success; for "No audio" and for errors the previous source's values stay.
    std::string facts;
    std::string estimate;
    // Kept at 32 bits to match the overflow rows, whose limits are those of a 32-bit signed
    // integer.
    std::int32_t seconds = 0;
    std::int32_t kb = 0;
    std::string error;  // as the error dialog shows it
    std::vector<std::string> calls;  // checked when given
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

Row Shows(const char* name, sub::Answers answers, std::string facts, std::int32_t seconds, std::int32_t kb)
{
    // The estimate text is built from kb, so the caption and the stored number in a row cannot
    // disagree.
    return {name, std::move(answers), std::move(facts), "Output filesize: " + std::to_string(kb) + " KB",
            seconds, kb, {}, {}};
}

Row Fails(const char* name, sub::Answers answers, std::string error)
{
    // Facts and estimate stay empty because a failing row is checked against kPreviousFacts and
    // kPreviousEstimate instead.
    return {name, std::move(answers), {}, {}, 0, 0, std::move(error), {}};
}

Row WithCalls(Row row, std::vector<std::string> calls)
{
    row.calls = std::move(calls);
    return row;
}

// The substitute logs an open as "Open " plus the name; an empty name leaves just "Open ".
const std::string kOpen = std::string("Open ") + kSource;

// Worked cases: "2001" rounds up to 3 s and 72 KB. Bit rates 7 and -7 give 0 when divided by 8,
// hence "Division by zero". 89478485 s * 24 = 2147483640 still fits in 32 bits; one second more
// gives 2147483664, which is past 2147483647. The call lists show PlayTime read twice when
// present, and FileSize then BitRate when it is absent.
const Row kRows[] = {
    WithCalls(Shows("PlayTimeWhole", Ac3("2000"), "AC3 48000rate 2channels 192000bitrate 2sec", 2, 48),
              {kOpen, "Get Audio Codec", "Get General PlayTime", "Get General PlayTime",
               "Get Audio Codec_String", "Get Audio SamplingRate", "Get Audio Channels", "Get Audio BitRate",
               "Close"}),
    Shows("PlayTimeRoundsUp", Ac3("2001"), "AC3 48000rate 2channels 192000bitrate 3sec", 3, 72),
    Shows("PlayTimeFractionCutFirst", Ac3("2000.9"), "AC3 48000rate 2channels 192000bitrate 2sec", 2, 48),
    Shows("PlayTimeBelowASecond", Ac3("999"), "AC3 48000rate 2channels 192000bitrate 1sec", 1, 24),
    Shows("PlayTimeZero", Ac3("0"), "AC3 48000rate 2channels 192000bitrate 0sec", 0, 0),
    Shows("PlayTimeWithoutPointReadWhole", Ac3("2500"), "AC3 48000rate 2channels 192000bitrate 3sec", 3, 72),
    WithCalls(Fails("PlayTimeStartingWithPoint", Ac3(".5"), "'' is not a valid floating point value."),
              {kOpen, "Get Audio Codec", "Get General PlayTime", "Get General PlayTime", "Close"}),
    Fails("PlayTimeNotANumber", Ac3("12x"), "'12x' is not a valid floating point value."),

    WithCalls(Shows("SizeFallback", Ac3BySize("4000", "160"), "AC3 48000rate 2channels 160bitrate 200sec", 200, 4800),
              {kOpen, "Get Audio Codec", "Get General PlayTime", "Get General FileSize", "Get Audio BitRate",
               "Get Audio Codec_String", "Get Audio SamplingRate", "Get Audio Channels", "Get Audio BitRate",
               "Close"}),
    Shows("SizeFallbackTruncates", Ac3BySize("4001", "160"), "AC3 48000rate 2channels 160bitrate 200sec", 200, 4800),
    Shows("SizeFallbackBitRate8", Ac3BySize("1234", "8"), "AC3 48000rate 2channels 8bitrate 1234sec", 1234, 29616),
    Shows("SizeFallbackNegativeBitRate", Ac3BySize("4000", "-8"), "AC3 48000rate 2channels -8bitrate -4000sec", -4000,
          -96000),
    Fails("SizeFallbackBitRate7", Ac3BySize("4000", "7"), "Division by zero."),
    Fails("SizeFallbackBitRateMinus7", Ac3BySize("4000", "-7"), "Division by zero."),
    Fails("SizeFallbackBitRate0", Ac3BySize("4000", "0"), "Division by zero."),
    WithCalls(Fails("SizeFallbackEmptyFileSize", Ac3BySize("", "160"), "'' is not a valid integer value."),
              {kOpen, "Get Audio Codec", "Get General PlayTime", "Get General FileSize", "Close"}),
    Fails("SizeFallbackFileSizeBeyond32Bits", Ac3BySize("3000000000", "160"),
          "'3000000000' is not a valid integer value."),
    Fails("SizeFallbackEmptyBitRate", Ac3BySize("4000", ""), "'' is not a valid integer value."),

    Shows("EmptySamplingRate", With(Ac3("2000"), Stream_Audio, "SamplingRate", ""),
          "AC3 rate 2channels 192000bitrate 2sec", 2, 48),
    Shows("EveryFactEmptyButCodec",
          {{{Stream_Audio, "Codec"}, "AC3"}, {{Stream_General, "PlayTime"}, "1000"}},
          " rate channels bitrate 1sec", 1, 24),

    // Numbers beyond 32 bits are refused rather than wrapped.
    Shows("LargestEstimate", Ac3("89478485000"), "AC3 48000rate 2channels 192000bitrate 89478485sec", 89478485,
          2147483640),
    Fails("EstimateBeyond32Bits", Ac3("89478486000"), "Integer overflow."),
    Fails("SecondsBeyond32Bits", Ac3("2147483648000"), "Integer overflow."),
    Fails("PlayTimeHuge", Ac3("1e4000"), "Integer overflow."),
    Fails("SizeFallbackQuotientBeyond32Bits", Ac3BySize("-2147483648", "-8"), "Integer overflow."),
};

class InspectionTable : public InspectionWindow, public testing::WithParamInterface<Row> {};

TEST_P(InspectionTable, ShowsFactsOrLeavesThePreviousSourceAndClosesOnce)
{
    const Row& row = GetParam();
    // The earlier source makes an error visible: a failed run must leave its 10 s and 240 KB
    // rather than start values.
    InspectPreviousSource();

    const std::optional<std::string> error = BrowseScripted(row.answers);

    EXPECT_EQ(window().audiosource->Text(), kSource);
    if (row.error.empty()) {
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(window().audioinfo->Caption(), row.facts);
        EXPECT_EQ(window().outputsize->Caption(), row.estimate);
        EXPECT_EQ(window().durationSec, row.seconds);
        EXPECT_EQ(window().outputSizeKb, row.kb);
    } else {
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(window().audioinfo->Caption(), kPreviousFacts);
        EXPECT_EQ(window().outputsize->Caption(), kPreviousEstimate);
        EXPECT_EQ(window().durationSec, 10);
        EXPECT_EQ(window().outputSizeKb, 240);
    }
    // Exactly one open and exactly one close for it, on the error paths as well.
    EXPECT_EQ(sub::ClosesPerOpen(), std::vector<int>{1});
    EXPECT_EQ(sub::Calls().back(), "Close");
    if (!row.calls.empty()) {
        EXPECT_EQ(sub::Calls(), row.calls);
    }
}

// The test names come from Row::name, so each row needs a unique name made of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Answers, InspectionTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST_F(InspectionWindow, NoAudioEmptiesTheSourceBoxAndKeepsTheRest)
{
    InspectPreviousSource();

    // An empty Codec gives "No audio" after only that one read, as the expected call list below
    // shows.
    EXPECT_EQ(BrowseScripted(With(Ac3("2000"), Stream_Audio, "Codec", "")), std::nullopt);

    EXPECT_EQ(window().audioinfo->Caption(), "No audio");
    EXPECT_EQ(window().audiosource->Text(), "");
    EXPECT_EQ(window().importmedia->FileName(), kSource);
    EXPECT_EQ(window().outputsize->Caption(), kPreviousEstimate);
    EXPECT_EQ(window().durationSec, 10);
    EXPECT_EQ(window().outputSizeKb, 240);
    EXPECT_EQ(sub::Calls(), (std::vector<std::string>{kOpen, "Get Audio Codec", "Close"}));
    EXPECT_EQ(sub::ClosesPerOpen(), std::vector<int>{1});
}

TEST_F(InspectionWindow, CancelledFirstBrowseOpensTheEmptyName)
{
    // An empty script answers every field empty, so the cancelled dialog's empty name still leads
    // to one open and "No audio". No estimate was ever made, so the caption stays empty.
    EXPECT_EQ(BrowseScripted({}, ""), std::nullopt);

    EXPECT_EQ(sub::Calls(), (std::vector<std::string>{"Open ", "Get Audio Codec", "Close"}));
    EXPECT_EQ(window().audioinfo->Caption(), "No audio");
    EXPECT_EQ(window().outputsize->Caption(), "");
    EXPECT_EQ(window().durationSec, 0);
}

// The estimate uses the bit rate picked before the inspection.
TEST_F(InspectionWindow, InspectionUsesTheBitRateShown)
{
    // Index 11 is the 448 entry: 10 s * 448 / 8 = 560 KB.
    testsupport::Choose(*window().audiobitrate, 11);  // 448
    EXPECT_EQ(BrowseScripted(Ac3("10000")), std::nullopt);
    EXPECT_EQ(window().outputsize->Caption(), "Output filesize: 560 KB");
}

// ---------------------------------------------------------------------------------------------
// The bit-rate list.

struct BitRateRow {
    // The combo position to choose; entry is the text expected there.
    int index;
    const char* entry;
    const char* estimate;
    std::int32_t kb;
};

void PrintTo(const BitRateRow& row, std::ostream* out) { *out << row.entry; }

class BitRateChoice : public InspectionWindow, public testing::WithParamInterface<BitRateRow> {};

TEST_P(BitRateChoice, RecomputesFromTheStoredDuration)
{
    const BitRateRow& row = GetParam();
    // The reset makes Opens() count only what the bit-rate change itself does.
    ASSERT_EQ(BrowseScripted(Ac3("10000")), std::nullopt);  // 10 s
    sub::Reset();

    testsupport::Choose(*window().audiobitrate, row.index);

    ASSERT_EQ(window().audiobitrate->Text(), row.entry);
    EXPECT_EQ(window().outputsize->Caption(), row.estimate);
    EXPECT_EQ(window().outputSizeKb, row.kb);
    EXPECT_EQ(window().durationSec, 10);
    EXPECT_EQ(sub::Opens(), 0) << "the source is not inspected again";
}

INSTANTIATE_TEST_SUITE_P(Entries, BitRateChoice,
                         testing::Values(BitRateRow{3, "192", "Output filesize: 240 KB", 240},
                                         BitRateRow{11, "448", "Output filesize: 560 KB", 560},
                                         BitRateRow{0, "64", "Output filesize: 80 KB", 80}),
                         [](const testing::TestParamInfo<BitRateRow>& row) {
                             // The entry text names the case, for example Entry192.
                             return std::string("Entry") + row.param.entry;
                         });

TEST_F(InspectionWindow, BitRateBeforeAnyInspectionShowsZero)
{
    EXPECT_EQ(window().outputsize->Caption(), "") << "the start selection raises no change";
    testsupport::Choose(*window().audiobitrate, 3);
    // No inspection has run, so the duration is 0 and any bit rate gives 0 KB.
    EXPECT_EQ(window().outputsize->Caption(), "Output filesize: 0 KB");
    EXPECT_EQ(window().outputSizeKb, 0);
}

// After "No audio" the estimate still comes from the last source that had audio.
TEST_F(InspectionWindow, BitRateAfterNoAudioUsesTheLastDuration)
{
    InspectPreviousSource();
    // An empty script gives "No audio" while the stored 10 s stays, so 448 later gives 560 KB.
    ASSERT_EQ(BrowseScripted({}), std::nullopt);
    ASSERT_EQ(window().audioinfo->Caption(), "No audio");

    testsupport::Choose(*window().audiobitrate, 11);
    EXPECT_EQ(window().outputsize->Caption(), "Output filesize: 560 KB");
}

// ---------------------------------------------------------------------------------------------
// The format list.

TEST_F(InspectionWindow, FormatSetsTheNextSaveDialogsFilterAndExtension)
{
    media_fixtures::TempDir dir;
    EXPECT_EQ(window().saveaudio->Filter(), "AC3|*.ac3");

    // Index 1 is MP2; the filter and the default extension change together.
    testsupport::Choose(*window().audioformat, 1);
    EXPECT_EQ(window().saveaudio->Filter(), "MP2|*.mp2");
    EXPECT_EQ(window().saveaudio->DefaultExt(), "mp2");

    // The dialog adds the extension to a name typed without one.
    ModalDriver driver;
    // A name typed without an extension gets the DefaultExt set just above, here mp2.
    driver.ChooseFile(dir.file("out"));
    testsupport::Click(*window().Button3);
    ASSERT_TRUE(driver.WaitDone());
    EXPECT_EQ(window().audiooutput->Text(), dir.file("out.mp2"));

    // Going back changes the pair but not the file already chosen.
    testsupport::Choose(*window().audioformat, 0);
    EXPECT_EQ(window().saveaudio->Filter(), "AC3|*.ac3");
    EXPECT_EQ(window().saveaudio->DefaultExt(), "ac3");
    EXPECT_EQ(window().saveaudio->FileName(), dir.file("out.mp2"));
    EXPECT_EQ(window().audiooutput->Text(), dir.file("out.mp2"));
}

}  // namespace
