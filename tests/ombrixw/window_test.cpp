// The main window as the program builds it, Browse (output), the error dialog and the entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <stdexcept>

#include "Unit1.h"
#include "entry.h"
#include "forms/application.h"
#include "forms/native.h"
#include "forms/sysutils.h"
#include "main_window_test.h"
#include "modal_driver.h"

using namespace ombrix;
using testsupport::ModalDriver;

namespace {

class WindowTest : public testsupport::MainWindowTest {
protected:
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // No dialog or box is left open.
        const auto windows = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
    }
    template <class W>
    W* widget(const char* name)
    {
        return WidgetOf(form())->findChild<W*>(QString::fromLatin1(name));
    }
};

struct Placement {
    const char* name;
    const char* text;
    int left, top, width, height;  // width and height 0: sized by the text
};

TEST_F(WindowTest, ControlsStandWhereTheDesignPutsThem)
{
    const Placement expected[] = {
        {"Label2", "Status", 8, 280, 0, 0},
        {"Label1", "Audio output", 8, 226, 0, 0},
        {"audioinfo", "", 8, 32, 305, 13},
        {"outputsize", "", 8, 248, 297, 13},
        {"status", "ffmpeg status:", 8, 304, 0, 0},
        {"StaticText1", "Audio Source", 8, 10, 68, 17},
        {"Button1", "Convert", 264, 278, 51, 19},
        {"bar", "", 40, 280, 217, 16},
        {"Button2", "Browse", 264, 7, 51, 19},
        {"audiosource", "", 80, 8, 177, 19},
        {"GroupBox1", "Audio Settings", 8, 56, 305, 161},
        {"audiooutput", "", 80, 224, 177, 19},
        {"Button3", "Browse", 264, 224, 51, 19},
        {"ResultsRE", "", 80, 304, 233, 49},
        {"Label3", "Format", 48, 30, 0, 0},
        {"Label5", "Bitrate", 48, 62, 0, 0},
        {"Label6", "Sampling rate", 16, 90, 0, 0},
        {"Label7", "Audio Channels", 8, 122, 0, 0},
        {"audioformat", "AC3", 88, 24, 169, 21},
        {"audiobitrate", "192", 88, 56, 169, 21},
        {"audiorate", "48000", 88, 88, 169, 21},
        {"audiochannels", "2", 88, 120, 169, 21},
    };
    for (const Placement& p : expected) {
        SCOPED_TRACE(p.name);
        QWidget* w = widget<QWidget>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x(), p.left);
        EXPECT_EQ(w->y(), p.top);
        if (p.width) {
            EXPECT_EQ(w->width(), p.width);
            EXPECT_EQ(w->height(), p.height);
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(w)) text = button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
        if (auto* list = qobject_cast<QComboBox*>(w)) text = list->currentText();
        EXPECT_EQ(text.toStdString(), p.text);
    }
    // Each label still ends before the control to its right, in the font the machine has.
    EXPECT_LE(form().Label2->Left() + form().Label2->Width(), form().bar->Left());
    EXPECT_LE(form().Label7->Left() + form().Label7->Width(), form().audiochannels->Left());
    EXPECT_LE(form().status->Left() + form().status->Width(), form().ResultsRE->Left());
}

TEST_F(WindowTest, StartsWithTheDefaultChoicesAndNothingEstimated)
{
    EXPECT_EQ(form().Caption(), "Ombrix Beta Build 3");
    EXPECT_EQ(form().audioformat->Text(), "AC3");
    EXPECT_EQ(form().audiobitrate->Text(), "192");
    EXPECT_EQ(form().audiorate->Text(), "48000");
    EXPECT_EQ(form().audiochannels->Text(), "2");
    EXPECT_EQ(form().outputSizeKb, 0);
    EXPECT_EQ(form().durationSec, 0);
    // No change handler ran: the estimate label is empty and the save dialog has the AC3 pair.
    EXPECT_EQ(form().outputsize->Caption(), "");
    EXPECT_EQ(form().saveaudio->Filter(), "AC3|*.ac3");
    EXPECT_EQ(form().saveaudio->DefaultExt(), "ac3");
    EXPECT_EQ(form().saveaudio->FileName(), "");
    EXPECT_EQ(form().importmedia->FileName(), "");
    EXPECT_EQ(form().importmedia->FilterIndex(), 1);
    EXPECT_EQ(form().importmedia->Filter(),
              "All audio|*.ac3;*.wav;*.mpa;*.mp2;*.mp3;*.mpg;*.avi;*.mpeg|AC3|*.ac3|WAV|*.wav|"
              "MP2|*.mp2;*.mpa|MP3|*.mp3|All video|*.mpg;*.avi;*.mpeg");
    EXPECT_TRUE(form().importmedia->Options() & ofAllowMultiSelect);
    EXPECT_TRUE(form().saveaudio->Options() & ofOverwritePrompt);
    EXPECT_EQ(form().bar->Min(), 0);
    EXPECT_EQ(form().bar->Max(), 1);
    EXPECT_EQ(form().bar->Position(), 0);
    EXPECT_EQ(form().ResultsRE->Lines().Count(), 1);
    EXPECT_EQ(form().ResultsRE->Lines()[0], "");

    const std::vector<std::string> bitRates{"64",  "128", "160", "192", "224", "256",
                                            "288", "320", "352", "384", "416", "448"};
    for (int i = 0; i < form().audiobitrate->Items().Count(); ++i) {
        EXPECT_EQ(form().audiobitrate->Items()[i], bitRates.at(static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(form().audiobitrate->Items().Count(), 12);
    EXPECT_EQ(form().audioformat->Items().Count(), 2);
    EXPECT_EQ(form().audiorate->Items()[1], "44100");
    EXPECT_EQ(form().audiochannels->Items().Count(), 1);

    auto* menuBar = static_cast<QMainWindow*>(WidgetOf(form()))->menuBar();
    ASSERT_EQ(menuBar->actions().size(), 1);
    EXPECT_EQ(menuBar->actions()[0]->text(), "File");
    ASSERT_NE(menuBar->actions()[0]->menu(), nullptr);
    ASSERT_EQ(menuBar->actions()[0]->menu()->actions().size(), 1);
    EXPECT_EQ(menuBar->actions()[0]->menu()->actions()[0]->text(), "Exit");
}

TEST_F(WindowTest, TabMovesThroughTheControlsInDesignOrder)
{
    form().Show();
    const std::vector<std::string> expected{"Button1",     "Button2",    "audiosource",  "audioformat",
                                            "audiobitrate", "audiorate", "audiochannels", "audiooutput",
                                            "Button3",     "ResultsRE",  "Button1"};
    QWidget* current = widget<QWidget>("Button1");
    std::vector<std::string> seen{current->objectName().toStdString()};
    while (seen.size() < expected.size()) {
        do {
            current = current->nextInFocusChain();
        } while ((current->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || current->objectName().isEmpty());
        seen.push_back(current->objectName().toStdString());
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(WidgetOf(form())->focusWidget(), widget<QWidget>("Button1"));
    form().Close();
}

TEST_F(WindowTest, ResizingKeepsControlsInPlaceAndScrollsWhenSmaller)
{
    form().Show();
    QWidget* window = WidgetOf(form());
    testsupport::WaitUntil([] { return false; }, 100);  // placed and sized
    window->resize(200, 150);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto* scroll = window->findChild<QAbstractScrollArea*>();
        return scroll && scroll->verticalScrollBar()->isVisible();
    }));
    EXPECT_EQ(form().Button1->Left(), 264);
    EXPECT_EQ(form().Button1->Top(), 278);
    form().Close();
}

// Browse (output): the box shows the dialog's file name, whatever the dialog's answer.
TEST_F(WindowTest, BrowseOutputShowsTheSaveDialogsFileName)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ombrix-window-test";
    std::filesystem::create_directories(dir);

    form().audiooutput->SetText("typed by hand");
    {
        ModalDriver driver;
        driver.CancelDialog();
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
    }
    EXPECT_EQ(form().audiooutput->Text(), "");  // first cancel: the empty file name

    {
        ModalDriver driver;
        driver.ChooseFile((dir / "first").string());  // typed without extension
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
    }
    const std::string chosen = (dir / "first.ac3").string();
    EXPECT_EQ(form().audiooutput->Text(), chosen);
    EXPECT_EQ(form().saveaudio->FileName(), chosen);

    {
        ModalDriver driver;
        driver.CancelDialog();
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
    }
    EXPECT_EQ(form().audiooutput->Text(), chosen);  // cancel after a choice: the earlier path

    // An existing file is accepted only after the user confirms the overwrite.
    std::ofstream(dir / "existing.ac3") << "x";
    {
        ModalDriver driver;
        driver.ChooseFile((dir / "existing.ac3").string()).AcceptBox();
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
        ASSERT_EQ(driver.Seen().size(), 2u);
        EXPECT_EQ(driver.Seen()[1].kind, "box");
    }
    EXPECT_EQ(form().audiooutput->Text(), (dir / "existing.ac3").string());
    std::filesystem::remove_all(dir);
}

// A handler object whose click fails with a chosen failure.
class Failing : public TObject {
public:
    explicit Failing(std::function<void()> fail) : fail_(std::move(fail)) {}
    void Click(TObject*) { fail_(); }
    int calls = 0;
    void Count(TObject*) { ++calls; }

private:
    std::function<void()> fail_;
};

struct ErrorCase {
    const char* name;
    std::function<void()> fail;
    std::string shown;
};

void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

class ErrorDialogTest : public WindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorDialogTest, ShowsTheFailureAndTheLoopGoesOn)
{
    Failing handler(GetParam().fail);
    form().Button1->OnClick = {&handler, &Failing::Click};
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone());
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, GetParam().shown);
    EXPECT_EQ(driver.Seen()[0].title, Application->Title());
    EXPECT_EQ(driver.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.Seen()[0].buttons, 1);

    // The window goes on taking events.
    form().Button1->OnClick = {&handler, &Failing::Count};
    testsupport::Click(*form().Button1);
    EXPECT_EQ(handler.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorDialogTest,
    ::testing::Values(
        ErrorCase{"IntegerText", [] { forms::StrToInt("12x"); }, "'12x' is not a valid integer value."},
        ErrorCase{"EmptyInteger", [] { forms::StrToInt(""); }, "'' is not a valid integer value."},
        ErrorCase{"FloatText", [] { forms::StrToFloat(""); }, "'' is not a valid floating point value."},
        ErrorCase{"DivisionByZero", [] { forms::Div(1, 0); }, "Division by zero."},
        ErrorCase{"EndsInFullStop", [] { throw Exception("Done."); }, "Done."},
        ErrorCase{"EndsInQuestion", [] { throw Exception("Why?"); }, "Why?."},
        ErrorCase{"EndsInColon", [] { throw Exception("Note:"); }, "Note:."},
        ErrorCase{"EndsInBang", [] { throw Exception("Stop!"); }, "Stop!"},
        ErrorCase{"EndsInParenthesis", [] { throw Exception("(x)"); }, "(x)"},
        ErrorCase{"EndsInBlank", [] { throw Exception("x "); }, "x "},
        ErrorCase{"Empty", [] { throw Exception(""); }, ""},
        ErrorCase{"ForeignFailure", [] { throw std::runtime_error("not for the user"); }, ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& c) { return std::string(c.param.name); });

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDotInLowerCase)
{
    EXPECT_EQ(TApplication::TitleOf("/usr/bin/ombrixw"), "ombrixw");
    EXPECT_EQ(TApplication::TitleOf("/opt/OmbrixW.Beta.exe"), "Ombrixw");
    EXPECT_EQ(TApplication::TitleOf("MEDIA.x"), "Media");
    EXPECT_EQ(TApplication::TitleOf("dir.d/tool"), "tool");
}

// Main windows whose construction fails, for the entry's own handler.
struct FailingForm : TForm {
    explicit FailingForm(TComponent* owner) : TForm(owner) { throw EConvertError("'x' is not a valid integer value"); }
};
struct ForeignFailingForm : TForm {
    explicit ForeignFailingForm(TComponent* owner) : TForm(owner) { throw std::bad_alloc(); }
};

TEST(Entry, AFailedConstructionIsShownAndEndsWithZero)
{
    FailingForm* failing = nullptr;
    ForeignFailingForm* foreign = nullptr;
    ModalDriver driver;
    driver.AcceptBox().AcceptBox();
    EXPECT_EQ(RunApplication(failing), 0);
    EXPECT_EQ(failing, nullptr);
    EXPECT_EQ(RunApplication(foreign), 0);
    EXPECT_EQ(foreign, nullptr);
    ASSERT_TRUE(driver.WaitDone());
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[0].text, "'x' is not a valid integer value.");
    EXPECT_EQ(driver.Seen()[1].text, "");
    EXPECT_EQ(driver.Seen()[1].icon, QMessageBox::Critical);
}

}  // namespace
