// The main window as the program builds it, Browse (output), the error dialog and the entry.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListView>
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
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "entry.h"
#include "forms/application.h"
#include "forms/native.h"
#include "forms/sysutils.h"
#include "main_window_test.h"
#include "media_fixtures.h"
#include "modal_driver.h"

using namespace ombrix;
using testsupport::ModalDriver;

namespace {

// Fixture for the window tests: form() is inherited from MainWindowTest, and this class adds a
// check at teardown and a lookup of the window's child widgets by object name.
class WindowTest : public testsupport::MainWindowTest {
protected:
    // The base teardown runs first. The test then fails if any top-level widget is still visible,
    // such as a message box a step did not answer or a window a test did not Close.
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
        // findChild searches all descendants, not only direct children. It returns null when no
        // widget of type W has that name, so callers check the result before they use it.
        return WidgetOf(form())->findChild<W*>(QString::fromLatin1(name));
    }
};

// One row of the expected layout: the object name, the text the control shows, and its geometry
// relative to its parent widget, since x() and y() are parent-relative.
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
    // SCOPED_TRACE adds the row's name to every failure inside the loop, so a wrong coordinate
    // names its control.
    for (const Placement& p : expected) {
        SCOPED_TRACE(p.name);
        QWidget* w = widget<QWidget>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x(), p.left);
        EXPECT_EQ(w->y(), p.top);
        // A zero width marks a control whose size follows the machine's font, so only its position
        // and text are compared.
        if (p.width) {
            EXPECT_EQ(w->width(), p.width);
            EXPECT_EQ(w->height(), p.height);
        }
        QString text;
        // qobject_cast yields null for other types, so only the branch that matches the widget's
        // class reads its text. A widget of none of these classes keeps an empty text and must
        // have "" in the table.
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
    // Options() is a set of flags, so & tests the one flag alone.
    EXPECT_TRUE(form().importmedia->Options() & ofAllowMultiSelect);
    EXPECT_TRUE(form().saveaudio->Options() & ofOverwritePrompt);
    EXPECT_EQ(form().bar->Min(), 0);
    EXPECT_EQ(form().bar->Max(), 1);
    EXPECT_EQ(form().bar->Position(), 0);
    EXPECT_EQ(form().ResultsRE->Lines().Count(), 1);
    EXPECT_EQ(form().ResultsRE->Lines()[0], "");

    const std::vector<std::string> bitRates{"64",  "128", "160", "192", "224", "256",
                                            "288", "320", "352", "384", "416", "448"};
    // Each item is compared with the list by position. at() throws if the box holds more than 12
    // items, which fails the test. If it holds fewer, the loop passes and the count check below
    // fails instead, so both directions are caught.
    for (int i = 0; i < form().audiobitrate->Items().Count(); ++i) {
        EXPECT_EQ(form().audiobitrate->Items()[i], bitRates.at(static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(form().audiobitrate->Items().Count(), 12);
    EXPECT_EQ(form().audioformat->Items().Count(), 2);
    EXPECT_EQ(form().audiorate->Items()[1], "44100");
    EXPECT_EQ(form().audiochannels->Items().Count(), 1);

    // The static_cast relies on the form's widget being a QMainWindow. The menu bar must hold just
    // "File", and its menu just "Exit".
    auto* menuBar = static_cast<QMainWindow*>(WidgetOf(form()))->menuBar();
    ASSERT_EQ(menuBar->actions().size(), 1);
    EXPECT_EQ(menuBar->actions()[0]->text(), "File");
    ASSERT_NE(menuBar->actions()[0]->menu(), nullptr);
    ASSERT_EQ(menuBar->actions()[0]->menu()->actions().size(), 1);
    EXPECT_EQ(menuBar->actions()[0]->menu()->actions()[0]->text(), "Exit");
}

// The window shown and active, as a user meets it, with the focus where the program put it.
void ShowActive(TForm& form)
{
    // An ASSERT that fails inside this void helper returns only from the helper, so the calling
    // test goes on running after a failed activation.
    form.Show();
    QWidget* window = WidgetOf(form);
    window->activateWindow();
    // Without waiting for activation there may be no focus widget yet, and FocusName would report
    // "(none)".
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

std::string FocusName()
{
    // A null focus widget, an unnamed one and a named one are reported differently, so an
    // unexpected widget still shows up readably in a failed comparison.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return "(none)";
    return focus->objectName().isEmpty() ? std::string("unnamed ") + focus->metaObject()->className()
                                         : focus->objectName().toStdString();
}

TEST_F(WindowTest, TabAndShiftTabWalkExactlyTheControlsInDesignOrder)
{
    ShowActive(form());
    const std::vector<std::string> order{"Button1",      "Button2",   "audiosource",   "audioformat",
                                         "audiobitrate", "audiorate", "audiochannels", "audiooutput",
                                         "Button3",      "ResultsRE"};
    // Nothing else in the window, named or not, takes focus by Tab.
    std::set<std::string> focusable;
    // This walks every descendant that is visible and accepts Tab focus. The names go into a set,
    // so two unnamed widgets of the same class count only once.
    for (QWidget* w : WidgetOf(form())->findChildren<QWidget*>()) {
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            focusable.insert(w->objectName().isEmpty() ? std::string("unnamed ") + w->metaObject()->className()
                                                       : w->objectName().toStdString());
        }
    }
    EXPECT_EQ(focusable, std::set<std::string>(order.begin(), order.end()));

    // The program puts the first focus on Button1, the Convert button.
    ASSERT_EQ(FocusName(), "Button1");
    std::vector<std::string> forward;
    // Ten Tabs from Button1 must visit the nine other controls in order and then wrap around. With
    // order of size 10, expected is order[1..9] followed by Button1.
    for (std::size_t i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(FocusName());
    }
    std::vector<std::string> expected(order.begin() + 1, order.end());
    expected.push_back("Button1");
    EXPECT_EQ(forward, expected);

    std::vector<std::string> backward;
    // The forward walk ended on Button1, so ten Back-tabs must give ResultsRE, Button3, and so on
    // down to Button2, then Button1 again, which is order reversed.
    for (std::size_t i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(FocusName());
    }
    expected.assign(order.rbegin(), order.rend());
    EXPECT_EQ(backward, expected);
    // The window is closed so that the teardown check finds nothing visible.
    form().Close();
}

TEST_F(WindowTest, ClicksOnTheBackgroundOrALabelLeaveTheFocusWhereItIs)
{
    ShowActive(form());
    // One Tab from Button1 moves the focus to Button2, the Browse button for the source.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // Browse (source)
    ASSERT_EQ(FocusName(), "Button2");
    // The parent of Button1 is the area that holds the top-level controls; the point clicked next
    // is in its coordinates.
    QWidget* client = WidgetOf(*form().Button1)->parentWidget();
    // outputsize ends at y 248 + 13 = 261 and bar starts at 280, so y 268 falls on the bare
    // background between them.
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(150, 268));  // between the estimate and the bar
    EXPECT_EQ(FocusName(), "Button2");
    QTest::mouseClick(widget<QWidget>("Label1"), Qt::LeftButton);
    EXPECT_EQ(FocusName(), "Button2");
    QTest::mouseClick(widget<QWidget>("StaticText1"), Qt::LeftButton);
    EXPECT_EQ(FocusName(), "Button2");
    // The point is in the group box's own coordinates, inside its 305 by 161 area and below its
    // title line.
    QTest::mouseClick(widget<QWidget>("GroupBox1"), Qt::LeftButton, {}, QPoint(20, 150));
    EXPECT_EQ(FocusName(), "Button2");
    QTest::mouseClick(widget<QWidget>("bar"), Qt::LeftButton);
    EXPECT_EQ(FocusName(), "Button2");
    form().Close();
}

// One key press to try on a button, with a name used for the test instance and for printed values.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// GoogleTest uses PrintTo to show a parameter in failure messages, so a row appears by its name
// rather than as raw bytes.
void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class ButtonKeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

// Return, the keypad's Enter and Space click the focused button.
TEST_P(ButtonKeyTest, ClicksTheFocusedButton)
{
    ShowActive(form());
    ASSERT_EQ(FocusName(), "Button1");
    {
        // Each driver lives in its own scope, so its timer stops before the next driver starts
        // watching for modals.
        ModalDriver driver;
        // Convert with no source chosen shows a message box with the asked-for text; AcceptBox
        // presses its OK.
        driver.AcceptBox();
        QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
        ASSERT_TRUE(driver.WaitDone());
        ASSERT_EQ(driver.Seen().size(), 1u);
        EXPECT_EQ(driver.Seen()[0].text, "Please select an audio source");
    }
    // Each Browse button opens a file dialog, which is cancelled. The step only records that a
    // file dialog appeared.
    for (const char* browse : {"Button2", "Button3"}) {
        SCOPED_TRACE(browse);
        QWidget* button = widget<QWidget>(browse);
        // The key goes to the button that has the focus, so the focus is moved there first.
        button->setFocus();
        ModalDriver driver;
        driver.CancelDialog();
        QTest::keyClick(button, GetParam().key, GetParam().modifiers);
        ASSERT_TRUE(driver.WaitDone());
        ASSERT_EQ(driver.Seen().size(), 1u);
        EXPECT_EQ(driver.Seen()[0].kind, "file dialog");
    }
    form().Close();
}

// The name generator gives each instance a readable name, for example
// Keys/ButtonKeyTest.ClicksTheFocusedButton/Return.
INSTANTIATE_TEST_SUITE_P(Keys, ButtonKeyTest,
                         ::testing::Values(KeyCase{"Return", Qt::Key_Return, Qt::NoModifier},
                                           KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
                                           KeyCase{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const ::testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

// A dropped-down list shows eight entries at a time, below its box.
TEST_F(WindowTest, ListsDropDownBelowTheirBoxWithEightEntriesShown)
{
    ShowActive(form());
    for (const char* name : {"audiobitrate", "audioformat"}) {
        SCOPED_TRACE(name);
        auto* box = widget<QComboBox>(name);
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView* view = box->view();
        // The list view sits inside a popup container, and the view's window is that container.
        QWidget* popup = view->window();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return popup->isVisible(); }, 5000));
        const QRect boxOnScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
        // QRect::bottom() is top + height - 1, so a popup that starts on the row right under the
        // box passes this check.
        EXPECT_GE(popup->geometry().top(), boxOnScreen.bottom());
        int shown = 0;
        // Only rows whose whole visual rectangle lies inside the viewport are counted; a row that
        // is partly cut off does not count.
        for (int row = 0; row < box->count(); ++row) {
            if (view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)))) ++shown;
        }
        // audiobitrate has 12 entries, so 8 must show. audioformat has 2, so both must show.
        EXPECT_EQ(shown, std::min(8, box->count()));
        // The popup is closed and the test waits for it to vanish, so the next box's click and the
        // teardown meet no open popup.
        box->hidePopup();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !popup->isVisible(); }, 5000));
    }
    form().Close();
}

// The bar is drawn in blocks with gaps; the output box has the light 3-D background, no border
// and a soft lowered bevel with a ring of space inside.
TEST_F(WindowTest, BarIsDrawnInBlocksAndTheOutputBoxInItsSoftBevel)
{
    ShowActive(form());
    // Position equal to Max fills the whole bar, so every block is drawn.
    form().bar->SetMax(100);
    form().bar->SetPosition(100);
    const QImage bar = WidgetOf(*form().bar)->grab().toImage();
    const QRgb chunk = WidgetOf(*form().bar)->palette().color(QPalette::Highlight).rgb();
    int blocks = 0;
    bool inBlock = false;
    // This scans the middle pixel row and counts runs of the highlight colour. A switch from
    // another colour to the highlight starts a new block, so a solid bar would count as 1.
    for (int x = 0; x < bar.width(); ++x) {
        const bool here = bar.pixel(x, bar.height() / 2) == chunk;
        if (here && !inBlock) ++blocks;
        inBlock = here;
    }
    EXPECT_GE(blocks, 10);

    QWidget* box = widget<QWidget>("ResultsRE");
    const QImage edit = box->grab().toImage();
    const QPalette& palette = box->palette();
    const QRgb face = palette.color(QPalette::Button).rgb();
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    const QRgb light = palette.color(QPalette::Light).rgb();
    const int w = edit.width();
    const int h = edit.height();
    // The background is sampled two pixels inside the lower edge, within the ring of space, away
    // from the bevel and from any text line.
    const QRgb background = edit.pixel(w / 2, h - 3);
    EXPECT_GE(qGray(background), qGray(face));  // no darker box than the window around it
    EXPECT_EQ(background, palette.color(QPalette::Base).rgb());
    EXPECT_EQ(edit.pixel(w / 2, 0), shadow);     // shadow on top
    EXPECT_EQ(edit.pixel(0, h / 2), shadow);     // and at the left
    EXPECT_EQ(edit.pixel(w / 2, h - 1), light);  // light below
    EXPECT_EQ(edit.pixel(w - 1, h / 2), light);  // and at the right
    EXPECT_EQ(edit.pixel(w / 2, h - 2), background);  // the ring of space inside
    EXPECT_EQ(edit.pixel(1, h / 2), background);
    form().Close();
}

TEST_F(WindowTest, ResizingKeepsControlsInPlaceAndScrollsWhenSmaller)
{
    form().Show();
    QWidget* window = WidgetOf(form());
    // The condition is never true, so this is a plain 100 ms wait that keeps processing events
    // while the window is placed and sized.
    testsupport::WaitUntil([] { return false; }, 100);  // placed and sized
    // 200 by 150 is smaller than the controls' extent; Button1 alone sits at 264, 278. So the
    // content no longer fits and a scroll bar is expected.
    window->resize(200, 150);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto* scroll = window->findChild<QAbstractScrollArea*>();
        return scroll && scroll->verticalScrollBar()->isVisible();
    }));
    // The controls keep their design coordinates rather than being moved or scaled to the smaller
    // window.
    EXPECT_EQ(form().Button1->Left(), 264);
    EXPECT_EQ(form().Button1->Top(), 278);
    form().Close();
}

// Browse (output): the box shows the dialog's file name, whatever the dialog's answer.
TEST_F(WindowTest, BrowseOutputShowsTheSaveDialogsFileName)
{
    // A folder of its own: another run of the suite may be at this test at the same time.
    const media_fixtures::TempDir temp;
    const std::filesystem::path dir = temp.path();

    // This text is not kept: the cancel that follows puts the dialog's empty file name into the
    // box.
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
        // The save dialog adds DefaultExt "ac3" to a name typed without an extension, which gives
        // first.ac3.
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
        // Two steps are queued: the first answers the save dialog, the second accepts the
        // overwrite question that ofOverwritePrompt raises for an existing file.
        driver.ChooseFile((dir / "existing.ac3").string()).AcceptBox();
        testsupport::Click(*form().Button3);
        ASSERT_TRUE(driver.WaitDone());
        // The driver records the file dialog first and the question box second.
        ASSERT_EQ(driver.Seen().size(), 2u);
        EXPECT_EQ(driver.Seen()[1].kind, "box");
    }
    EXPECT_EQ(form().audiooutput->Text(), (dir / "existing.ac3").string());
}

// A long path chosen through either Browse shows its beginning in its box, as a box given text
// does: the box's left edge shows the path's first character, and its end is out of view.
TEST_F(WindowTest, PathBoxesShowTheBeginningOfALongPath)
{
    using namespace media_fixtures;
    TempDir top;
    // A folder name of 150 characters makes each path far longer than a box 177 pixels wide can
    // show.
    const std::string dir = top.path() + "/" + std::string(150, 'd');
    std::filesystem::create_directories(dir);
    const std::string source = MakeMedia(dir, "tone.wav", Concat(LavfiTone(1, 44100, 2), {"-c:a", "pcm_s16le"}));
    const std::string output = dir + "/out.ac3";
    form().Show();

    struct Box {
        TEdit* edit;
        TButton* browse;
        std::string path;
    };
    // The source box and the output box are driven the same way, each through its own Browse
    // button.
    for (const Box& box : {Box{form().audiosource, form().Button2, source}, Box{form().audiooutput, form().Button3, output}}) {
        SCOPED_TRACE(box.edit->Name());
        ModalDriver driver;
        driver.ChooseFile(box.path);
        testsupport::Click(*box.browse);
        ASSERT_TRUE(driver.WaitDone());
        ASSERT_EQ(box.edit->Text(), box.path);

        auto* edit = static_cast<QLineEdit*>(WidgetOf(*box.edit));
        edit->grab();  // drawn as the user sees it, which settles what it shows
        // contentsRect leaves out the frame. The positions are probed 3 pixels in from the left
        // and right edges, on the middle line.
        const QRect inside = edit->contentsRect();
        // Cursor position 0 at the left edge means the text is shown from its first character.
        EXPECT_EQ(edit->cursorPositionAt(QPoint(inside.left() + 3, inside.center().y())), 0);
        // A position below the text length at the right edge means the end of the path lies out of
        // view.
        EXPECT_LT(edit->cursorPositionAt(QPoint(inside.right() - 3, inside.center().y())), edit->text().size());
    }
    form().Close();
}

// The names that a file dialog's view lists.
std::set<std::string> Listed(QFileDialog* dialog)
{
    // This collects the display text of each row under the view's root index, which is the folder
    // the dialog currently shows.
    std::set<std::string> names;
    // "listView" is the object name that Qt's widget-based QFileDialog gives its file list.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        names.insert(model->index(row, 0, view->rootIndex()).data().toString().toStdString());
    }
    return names;
}

// Typed into the source dialog's name box, a path is taken whatever kinds the filter lists, and
// a pattern lists its files, as the user sees them once the dialog has listed its folder.
TEST_F(WindowTest, SourceDialogTakesATypedPathOfAnyKindAndListsATypedPattern)
{
    using namespace media_fixtures;
    TempDir dir;
    const std::string wav = MakeMedia(dir.path(), "tone.wav", Concat(LavfiTone(1, 44100, 2), {"-c:a", "pcm_s16le"}));
    const std::string mkv = MakeMedia(dir.path(), "movie.mkv", Concat(LavfiTone(2, 48000, 2), {"-c:a", "ac3", "-b:a", "128k"}));
    MakeTextFile(dir.path(), "notes", "no dot in its name");
    form().importmedia->SetFileName(wav);  // the dialog opens in the media's folder

    bool patternListed = false;
    std::string filterShown;
    bool openEnabled = false;
    ModalDriver driver;
    // The step runs once the file dialog is the active modal, on the driver's timer, inside the
    // dialog's own event loop.
    driver.Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // An ASSERT here returns from the step only. The results are therefore passed out through
        // the captured variables and checked after WaitDone.
        ASSERT_NE(dialog, nullptr);
        // Whatever fails below, the dialog does not stay open.
        const std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> closer(dialog, [](QFileDialog* d) {
            // The reject is queued so it runs after the step returns. It is skipped when the Open
            // click has already closed the dialog.
            if (d->isVisible()) QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
        });
        // The folder is listed and the earlier choice selected in it.
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // The test waits until the folder is listed and the earlier choice is selected; typing
        // before then could be overwritten by that selection.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return Listed(dialog).count("tone.wav") == 1 && view->selectionModel()->hasSelection();
        }, 5000));
        EXPECT_EQ(Listed(dialog).count("movie.mkv"), 0u);  // "All audio" lists no .mkv

        // The user types over the name box, which has the focus.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->selectAll();
        // Return after a wildcard makes the dialog list the matching files rather than accept a
        // file named "*.*".
        QTest::keyClicks(name, QStringLiteral("*.*"));
        QTest::keyClick(name, Qt::Key_Return);
        // "*.*" lists every file, also one without a dot.
        patternListed = testsupport::WaitUntil([&] {
            return Listed(dialog).count("movie.mkv") == 1 && Listed(dialog).count("notes") == 1;
        }, 5000);
        // The chosen filter entry is read here and must still be "All audio" after the typed
        // pattern.
        filterShown = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText().toStdString();

        // The pattern is left selected, so the name typed next replaces it.
        QTest::keyClicks(name, QString::fromStdString(mkv));
        auto* open = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
        openEnabled = open->isEnabled();
        // Open is clicked only when it is enabled, and openEnabled reports the case where it was
        // not.
        if (openEnabled) QTest::mouseClick(open, Qt::LeftButton);
    });
    testsupport::Click(*form().Button2);
    ASSERT_TRUE(driver.WaitDone());
    EXPECT_TRUE(patternListed);
    EXPECT_EQ(filterShown, "All audio");
    EXPECT_TRUE(openEnabled);
    // The .mkv is taken although the "All audio" filter does not list it.
    EXPECT_EQ(form().importmedia->FileName(), mkv);
    EXPECT_EQ(form().audiosource->Text(), mkv);
    // The chosen file's audio was encoded with "-c:a ac3", so an info line starting with "AC3 "
    // shows that the file was inspected.
    EXPECT_EQ(form().audioinfo->Caption().substr(0, 4), "AC3 ");  // inspected
}

// A handler object whose click fails with a chosen failure.
class Failing : public TObject {
public:
    // Click runs the given callable, so its exception leaves the click handler and reaches the
    // program's own error handling. Count only counts its calls.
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
    // The handler is bound as an object and member pair; the next click runs Failing::Click.
    form().Button1->OnClick = {&handler, &Failing::Click};
    ModalDriver driver;
    driver.AcceptBox();
    testsupport::Click(*form().Button1);
    ASSERT_TRUE(driver.WaitDone());
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, GetParam().shown);
    EXPECT_EQ(driver.Seen()[0].title, Application->Title());
    // The box must be a critical error with the application's title and exactly one button.
    EXPECT_EQ(driver.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.Seen()[0].buttons, 1);

    // The window goes on taking events.
    form().Button1->OnClick = {&handler, &Failing::Count};
    testsupport::Click(*form().Button1);
    EXPECT_EQ(handler.calls, 1);
}

// As the rows expect, the shown text gets a full stop unless it is empty or already ends in '.',
// '!', ')' or a blank. So "Why?" becomes "Why?.". A std::runtime_error's message is not shown at
// all, which leaves the text empty.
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
    // Per these rows, the base name is cut at its first dot, its first character is kept as it is
    // and the rest is lowered. A dot in a folder name, as in "dir.d/tool", plays no part.
    EXPECT_EQ(TApplication::TitleOf("/usr/bin/ombrixw"), "ombrixw");
    EXPECT_EQ(TApplication::TitleOf("/opt/OmbrixW.Beta.exe"), "Ombrixw");
    EXPECT_EQ(TApplication::TitleOf("MEDIA.x"), "Media");
    EXPECT_EQ(TApplication::TitleOf("dir.d/tool"), "tool");
}

// Main windows whose construction fails, for the entry's own handler.
struct FailingForm : TForm {
    // The message lacks a full stop, so the test can see one added when it is shown.
    explicit FailingForm(TComponent* owner) : TForm(owner) { throw EConvertError("'x' is not a valid integer value"); }
};
struct ForeignFailingForm : TForm {
    // A failure that is not one of the program's own messages; its box is expected to have empty
    // text.
    explicit ForeignFailingForm(TComponent* owner) : TForm(owner) { throw std::bad_alloc(); }
};

TEST(Entry, AFailedConstructionIsShownAndEndsWithZero)
{
    FailingForm* failing = nullptr;
    ForeignFailingForm* foreign = nullptr;
    ModalDriver driver;
    // Two accept steps are queued, one for each failed start's error box, in the order the runs
    // happen.
    driver.AcceptBox().AcceptBox();
    // The failed construction leaves the form pointer null, and the entry still returns 0.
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
