// Bad sources, bad outputs and a missing encoder, each driven through the window from Browse to
// "Finished": every row ends in "No audio", the encoder's own message, an error box or the
// failed-start report, never in a crash or a hang, and nothing is written but the chosen output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Unit1.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "media_fixtures.h"
#include "mediainfo.h"
#include "main_window_test.h"
#include "modal_driver.h"
#include "thread.h"

using namespace ombrix;
using media_fixtures::Concat;
using media_fixtures::LavfiTone;
using media_fixtures::MakeMedia;
using media_fixtures::TempDir;
using testsupport::ModalDriver;
namespace fs = std::filesystem;

using testsupport::ScopedPath;

namespace {

// How a file reaches its dialog: typed into the dialog's name box and accepted, or set as the
// dialog's name beforehand and the dialog cancelled (for names the dialog refuses to pick).
enum class Pick { Typed, Cancelled };

// What Convert ends in.
enum class Outcome {
    Written,         // a valid AC-3 file at the chosen output
    EncoderMessage,  // the encoder's refusal in the output box, nothing written
    StartReport,     // the failed start's report, nothing written
};

struct Files {
    std::string source, output;
};

struct Row {
    const char* name;
    std::function<Files(const std::string& dir)> make;
    Pick sourcePick, outputPick;
    bool audio;           // the inspection finds audio; else "No audio"
    Outcome outcome;
    const char* message;  // for EncoderMessage: a part of the encoder's text
    bool noEncoderOnPath = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string Tone(const std::string& dir, const std::string& name)
{
    return MakeMedia(dir, name, Concat(LavfiTone(1, 44100, 2), {"-c:a", "pcm_s16le", "-f", "wav"}));
}

// A real, readable source converted to an output of the same odd name.
Row OddName(const char* rowName, const std::string& stem, Pick pick = Pick::Typed)
{
    return {rowName,
            [stem](const std::string& dir) { return Files{Tone(dir, stem + ".wav"), dir + "/" + stem + ".ac3"}; },
            pick,
            pick,
            true,
            Outcome::Written,
            ""};
}

const bool kRoot = ::geteuid() == 0;

const Row kRows[] = {
    {"Missing", [](const std::string& dir) { return Files{dir + "/missing.wav", dir + "/out.ac3"}; },
     Pick::Cancelled, Pick::Typed, false, Outcome::EncoderMessage, "No such file or directory"},
    {"Empty",
     [](const std::string& dir) { return Files{media_fixtures::MakeTextFile(dir, "empty.wav", ""), dir + "/out.ac3"}; },
     Pick::Typed, Pick::Typed, false, Outcome::EncoderMessage, "Invalid data found when processing input"},
    {"Directory",
     [](const std::string& dir) {
         fs::create_directory(dir + "/folder.wav");
         return Files{dir + "/folder.wav", dir + "/out.ac3"};
     },
     Pick::Cancelled, Pick::Typed, false, Outcome::EncoderMessage, "Is a directory"},
    {"TextNamedMp3",
     [](const std::string& dir) {
         return Files{media_fixtures::MakeTextFile(dir, "notes.mp3", "These are notes, not sound.\n"), dir + "/out.ac3"};
     },
     Pick::Typed, Pick::Typed, false, Outcome::EncoderMessage, "notes.mp3: Invalid argument"},
    // Too short for the library to find a frame, yet the encoder converts the few it holds: the
    // dialog keeps the name after "No audio", so Convert takes the file all the same.
    {"TruncatedMp3",
     [](const std::string& dir) {
         const std::string whole = MakeMedia(dir, "whole.mp3", Concat(LavfiTone(3, 44100, 2), {"-c:a", "libmp3lame"}));
         std::ifstream in(whole, std::ios::binary);
         std::string head(1000, '\0');
         in.read(head.data(), 1000);
         fs::remove(whole);
         return Files{media_fixtures::MakeTextFile(dir, "cut.mp3", head), dir + "/out.ac3"};
     },
     Pick::Typed, Pick::Typed, false, Outcome::Written, ""},
    // Root reads the file all the same.
    {"Unreadable",
     [](const std::string& dir) {
         const std::string source = Tone(dir, "locked.wav");
         ::chmod(source.c_str(), 0);
         return Files{source, dir + "/out.ac3"};
     },
     Pick::Typed, Pick::Typed, kRoot, kRoot ? Outcome::Written : Outcome::EncoderMessage, "Permission denied"},
    OddName("Blanks", "a source  with blanks "),
    // A name with a double quote cannot be typed into a dialog that takes several quoted names.
    OddName("DoubleQuote", "say \"cheese\" -y", Pick::Cancelled),
    OddName("LeadingDash", "-y -i"),
    OddName("NonAscii", "Grüße aus Århus – ☃"),
    OddName("CommandSubstitution", "$(touch pwned)"),
    OddName("Backticks", "`touch pwned`"),
    {"OutputFolderMissing",
     [](const std::string& dir) { return Files{Tone(dir, "tone.wav"), dir + "/no such folder/out.ac3"}; },
     Pick::Typed, Pick::Cancelled, true, Outcome::EncoderMessage, "No such file or directory"},
    // A folder that cannot be written, also by root: the "folder" is a file.
    {"OutputUnderAFile",
     [](const std::string& dir) { return Files{Tone(dir, "tone.wav"), Tone(dir, "plain.wav") + "/out.ac3"}; },
     Pick::Typed, Pick::Cancelled, true, Outcome::EncoderMessage, "Not a directory"},
    {"NoEncoderOnPath", [](const std::string& dir) { return Files{Tone(dir, "tone.wav"), dir + "/out.ac3"}; },
     Pick::Typed, Pick::Typed, true, Outcome::StartReport, "", true},
};

// Sets PATH for the life of the object, then puts the earlier value back.

std::set<std::string> Tree(const std::string& root)
{
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
    return paths;
}

class BadInput : public testsupport::MainWindowTest, public testing::WithParamInterface<Row> {
protected:
    Tmain& window() { return form(); }

    // Clicks a Browse button and picks `path` in its dialog the way the row says.
    void Browse(TButton& button, TOpenDialog& dialog, const std::string& path, Pick pick)
    {
        ModalDriver driver;
        if (pick == Pick::Typed) {
            driver.Then([path](QWidget* modal) {
                auto* fileDialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(fileDialog, nullptr);
                fileDialog->findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
                fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QFile::decodeName(path.c_str()));
                QMetaObject::invokeMethod(fileDialog, "accept", Qt::QueuedConnection);
            });
        } else {
            dialog.SetFileName(path);
            driver.CancelDialog();
        }
        testsupport::Click(button);
        ASSERT_TRUE(driver.WaitDone());
        ASSERT_EQ(driver.Seen().size(), 1u) << "a box after the dialog: " << driver.Seen().back().text;
        EXPECT_EQ(dialog.FileName(), path);
    }

    TempDir dir;
};

TEST_P(BadInput, EndsInItsOwnWayWritingNothingElse)
{
    const Row& row = GetParam();
    const std::string work = fs::current_path().string();
    const Files files = row.make(dir.path());
    const std::set<std::string> before = Tree(dir.path());

    Browse(*window().Button2, *window().importmedia, files.source, row.sourcePick);
    if (row.audio) {
        EXPECT_NE(window().audioinfo->Caption(), "No audio");
        EXPECT_EQ(window().audiosource->Text(), files.source);
    } else {
        EXPECT_EQ(window().audioinfo->Caption(), "No audio");
        EXPECT_EQ(window().audiosource->Text(), "");
    }
    Browse(*window().Button3, *window().saveaudio, files.output, row.outputPick);

    ModalDriver driver;
    if (row.outcome == Outcome::StartReport) driver.AcceptBox();
    driver.AcceptBox();
    {
        TempDir emptyFolder;
        std::optional<ScopedPath> path;
        if (row.noEncoderOnPath) path.emplace(emptyFolder.path());
        testsupport::Click(*window().Button1);
        ASSERT_TRUE(driver.WaitDone(60000));
    }
    ASSERT_TRUE(testsupport::WaitUntil([] { return forms::TThread::Running() == 0; }, 60000));

    const auto& seen = driver.Seen();
    ASSERT_EQ(seen.size(), row.outcome == Outcome::StartReport ? 2u : 1u);
    if (row.outcome == Outcome::StartReport) {
        EXPECT_EQ(seen[0].text,
                  "Assertion failed: CreateProcess(NULL, argv.c_str(), NULL, NULL, TRUE, 0, 0, 0, &si, &pi), "
                  "file thread, line 93");
        EXPECT_EQ(seen[0].title, fs::path(Application->ExeName()).filename().string());
        EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    }
    EXPECT_EQ(seen.back().text, "Finished");
    EXPECT_EQ(window().bar->Position(), 0);
    EXPECT_EQ(conversionRunning.load(), 0);

    const std::string box = window().ResultsRE->Lines().Text();
    std::set<std::string> expected = before;
    if (row.outcome == Outcome::Written) {
        expected.insert(files.output);
        EXPECT_EQ(MediaInfoFile(files.output).get(Stream_Audio, "Codec"), "AC3") << box;
    } else if (row.outcome == Outcome::EncoderMessage) {
        EXPECT_NE(box.find(row.message), std::string::npos) << box;
    }
    EXPECT_EQ(Tree(dir.path()), expected) << box;
    EXPECT_FALSE(fs::exists(fs::path(work) / "pwned"));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
