// Browse's inspection of real media, made by ffmpeg at test time and read by the real
// libmediainfo, through the window as a user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Unit1.h"
#include "forms/application.h"
#include "media_fixtures.h"
#include "modal_driver.h"

using media_fixtures::Concat;
using media_fixtures::LavfiPicture;
using media_fixtures::LavfiTone;
using media_fixtures::MakeMedia;
using testsupport::ModalDriver;

namespace {

// The media every row reads, made once for the whole program.
struct Media {
    media_fixtures::TempDir dir;
    std::string wav, umlauts, mp3, ac3, mp2, mpeg, avi, text;

    Media()
    {
        const std::string at = dir.path();
        wav = MakeMedia(at, "tone.wav", Concat(LavfiTone(3, 44100, 2), {"-c:a", "pcm_s16le"}));
        umlauts = MakeMedia(at, "Grüße.wav", Concat(LavfiTone(3, 44100, 2), {"-c:a", "pcm_s16le"}));
        mp3 = MakeMedia(at, "tone.mp3", Concat(LavfiTone(3, 44100, 2), {"-c:a", "libmp3lame", "-b:a", "128k"}));
        ac3 = MakeMedia(at, "tone.ac3", Concat(LavfiTone(3, 48000, 2), {"-c:a", "ac3", "-b:a", "192k"}));
        mp2 = MakeMedia(at, "tone.mp2", Concat(LavfiTone(3, 48000, 2), {"-c:a", "mp2", "-b:a", "192k"}));
        mpeg = MakeMedia(at, "movie.mpg",
                         Concat(Concat({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3"},
                                       LavfiTone(3, 48000, 2)),
                                {"-c:v", "mpeg1video", "-c:a", "mp2", "-b:a", "128k", "-shortest"}));
        avi = MakeMedia(at, "picture.avi", Concat(LavfiPicture(2), {"-c:v", "mpeg4"}));
        text = media_fixtures::MakeTextFile(at, "notes.wav", "not a sound\n");
    }
};

const Media& media()
{
    static const Media made;
    return made;
}

class RealInspection : public testing::Test {
protected:
    void SetUp() override
    {
        forms::Application->CreateForm(ombrix::main);
        ombrix::main->Show();
    }
    void TearDown() override
    {
        delete ombrix::main;
        ombrix::main = nullptr;
    }

    ombrix::Tmain& window() { return *ombrix::main; }

    // Clicks Browse and picks `path` in the open dialog, as a user would.
    void BrowseChoosing(const std::string& path)
    {
        ModalDriver driver;
        // The dialog opens with the earlier file selected, and in a dialog that allows several
        // files a typed name adds to that selection; a user's pick replaces it.
        driver.Then([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFile::decodeName(path.c_str()));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        testsupport::Click(*window().Button2);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(driver.Seen().size(), 1u) << "no error box";
    }

    // Clicks Browse and cancels the open dialog, which keeps the name it held.
    void BrowseCancelling()
    {
        ModalDriver driver;
        driver.CancelDialog();
        testsupport::Click(*window().Button2);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(driver.Seen().size(), 1u) << "no error box";
    }
};

constexpr const char* kWavFacts = "PCM 44100rate 2channels 1411200bitrate 3sec";
constexpr const char* kWavEstimate = "Output filesize: 72 KB";

struct Row {
    const char* name;
    // The file the open dialog ends up with; "" for a dialog that never had one.
    std::function<std::string()> file;
    bool cancel;  // the dialog is cancelled with the file already in it, instead of choosing it
    const char* facts;
    const char* estimate;  // for "No audio", the WAV's estimate inspected before stays
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"Wav", [] { return media().wav; }, false, kWavFacts, kWavEstimate},
    // Also run under the C and POSIX locales (see CMakeLists.txt).
    {"NonAsciiName", [] { return media().umlauts; }, false, kWavFacts, kWavEstimate},
    // lame's padding makes the 3 s tone 3030 ms long.
    {"Mp3", [] { return media().mp3; }, false, "MPEG-1 Audio layer 3 44100rate 2channels 128000bitrate 4sec",
     "Output filesize: 96 KB"},
    // 94 whole frames of 32 ms: 3008 ms.
    {"Ac3", [] { return media().ac3; }, false, "AC3 48000rate 2channels 192000bitrate 4sec",
     "Output filesize: 96 KB"},
    {"Mp2", [] { return media().mp2; }, false, "MPEG-1 Audio layer 2 48000rate 2channels 192000bitrate 3sec",
     kWavEstimate},
    {"MpegWithVideo", [] { return media().mpeg; }, false,
     "MPEG-1 Audio layer 2 48000rate 2channels 128000bitrate 3sec", kWavEstimate},
    {"CancelAfterAChoiceInspectsItAgain", [] { return media().mp2; }, true,
     "MPEG-1 Audio layer 2 48000rate 2channels 192000bitrate 3sec", kWavEstimate},
    {"VideoOnlyAvi", [] { return media().avi; }, false, "No audio", kWavEstimate},
    {"TextFile", [] { return media().text; }, false, "No audio", kWavEstimate},
    {"MissingFile", [] { return media().dir.file("missing.wav"); }, true, "No audio", kWavEstimate},
};

class RealSources : public RealInspection, public testing::WithParamInterface<Row> {};

// Each row starts from an inspected WAV, so that what "No audio" leaves in place is visible.
TEST_P(RealSources, ShowFactsAndEstimateOrNoAudio)
{
    const Row& row = GetParam();
    BrowseChoosing(media().wav);
    ASSERT_EQ(window().audioinfo->Caption(), kWavFacts);

    const std::string file = row.file();
    if (row.cancel) {
        window().importmedia->SetFileName(file);
        BrowseCancelling();
    } else {
        BrowseChoosing(file);
    }

    EXPECT_EQ(window().audioinfo->Caption(), row.facts);
    EXPECT_EQ(window().outputsize->Caption(), row.estimate);
    EXPECT_EQ(window().importmedia->FileName(), file);
    const bool noAudio = std::string(row.facts) == "No audio";
    EXPECT_EQ(window().audiosource->Text(), noAudio ? std::string() : file);
    if (noAudio) {
        EXPECT_EQ(window().durationSec, 3);
        EXPECT_EQ(window().outputSizeKb, 72);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealSources, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST_F(RealInspection, CancelledFirstBrowseShowsNoAudio)
{
    BrowseCancelling();
    EXPECT_EQ(window().audioinfo->Caption(), "No audio");
    EXPECT_EQ(window().audiosource->Text(), "");
    EXPECT_EQ(window().outputsize->Caption(), "");
    EXPECT_EQ(window().durationSec, 0);
    EXPECT_EQ(window().outputSizeKb, 0);
}

// A second Browse opens where the first left off: in the chosen file's folder, with its name in
// the name box.
TEST_F(RealInspection, TheDialogOpensOnTheFileChosenBefore)
{
    BrowseChoosing(media().mp2);
    QString folder, name;
    ModalDriver driver;
    driver.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    testsupport::Click(*window().Button2);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(folder.toStdString(), media().dir.path());
    EXPECT_EQ(name.toStdString(), "tone.mp2");
}

// With several files chosen only the first is inspected.
TEST_F(RealInspection, SeveralFilesInspectTheFirst)
{
    const Media& m = media();
    BrowseChoosing("\"" + m.mp2 + "\" \"" + m.wav + "\"");
    EXPECT_EQ(window().importmedia->FileName(), m.mp2);
    EXPECT_EQ(window().audiosource->Text(), m.mp2);
    EXPECT_EQ(window().audioinfo->Caption(), "MPEG-1 Audio layer 2 48000rate 2channels 192000bitrate 3sec");
}

}  // namespace
