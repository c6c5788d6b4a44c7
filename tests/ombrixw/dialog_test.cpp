// The window's two file dialogs met as a user meets them: names as Linux allows them, typed or
// picked in the list, typed patterns, the filter entry kept, and no settings read.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Unit1.h"
#include "forms/native.h"
#include "main_window_test.h"
#include "media_fixtures.h"
#include "modal_driver.h"

using namespace ombrix;
using media_fixtures::TempDir;
using testsupport::ModalDriver;

namespace {

// Closes every modal window, the innermost first.
void RejectModals()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
}

class DialogTest : public testsupport::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A dialog that stays open, which is how a name taken as a pattern shows, holds the test
        // inside its own loop; this closes it there, so the test fails with its own message.
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "\"" << modal->windowTitle().toStdString() << "\" stays open";
            }
            RejectModals();
        });
        watchdog_.start(testsupport::kPatience);
    }
    void TearDown() override
    {
        watchdog_.stop();
        RejectModals();
        MainWindowTest::TearDown();
    }

private:
    QTimer watchdog_;
};

// The view that shows the folder: the list, or in the detail mode the tree. Both share one model
// and one selection.
QAbstractItemView* ViewOf(QFileDialog* dialog)
{
    return dialog->findChild<QAbstractItemView*>(
        dialog->viewMode() == QFileDialog::Detail ? QStringLiteral("treeView") : QStringLiteral("listView"));
}
QLineEdit* NameBoxOf(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// The names that a file dialog's view lists, in its order.
std::vector<std::string> ListedInOrder(QFileDialog* dialog)
{
    std::vector<std::string> names;
    QAbstractItemView* view = ViewOf(dialog);
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        names.push_back(model->index(row, 0, view->rootIndex()).data().toString().toStdString());
    }
    return names;
}

std::set<std::string> Listed(QFileDialog* dialog)
{
    const std::vector<std::string> names = ListedInOrder(dialog);
    return {names.begin(), names.end()};
}

QModelIndex EntryOf(QFileDialog* dialog, const std::string& name)
{
    QAbstractItemView* view = ViewOf(dialog);
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (index.data().toString().toStdString() == name) return index;
    }
    return {};
}

// The dialog shown, active, and its folder listed with the earlier choice selected, as the user
// first sees it. With the whole listing given in order, also sorted: the folder comes in batches
// and sorts itself after them, which would move an entry under a click.
void AwaitListed(QFileDialog* dialog, const std::string& earlier, const std::vector<std::string>& whole = {})
{
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QAbstractItemView* view = ViewOf(dialog);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return Listed(dialog).count(earlier) == 1 && view->selectionModel()->hasSelection() &&
               (whole.empty() || ListedInOrder(dialog) == whole);
    }, 5000)) << "the dialog's folder was not listed: " << ::testing::PrintToString(ListedInOrder(dialog));
}

// Types over the name box, which has the focus, and presses Return. Answers whether the dialog's
// Open or Save button was enabled by then, as it is for a name that the dialog will take.
bool TypeAndReturn(QFileDialog* dialog, const std::string& text)
{
    QLineEdit* name = NameBoxOf(dialog);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QString::fromStdString(text));
    const auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const bool enabled = buttons->buttons().at(0)->isEnabled();
    QTest::keyClick(name, Qt::Key_Return);
    return enabled;
}

// Mouse events through the dialog's window, as the window system brings them, so that a click
// moves the focus as it does for a user.
void ClickEntry(QFileDialog* dialog, const std::string& entry, Qt::KeyboardModifiers modifiers, bool twice)
{
    // The folder is listed in batches: the entry may come after the earlier choice.
    QModelIndex index;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        index = EntryOf(dialog, entry);
        return index.isValid();
    }, 5000)) << entry << " is not listed";
    QAbstractItemView* view = ViewOf(dialog);
    view->scrollTo(index);
    const QPoint at = view->viewport()->mapTo(dialog, view->visualRect(index).center());
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, modifiers, at);
    if (twice) QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, modifiers, at);
}

void DoubleClick(QFileDialog* dialog, const std::string& entry) { ClickEntry(dialog, entry, {}, true); }

// Picks entries one after another with Ctrl held, then presses the dialog's Open button.
void PickAndOpen(QFileDialog* dialog, const std::vector<std::string>& entries)
{
    Qt::KeyboardModifiers modifiers;
    for (const std::string& entry : entries) {
        ClickEntry(dialog, entry, modifiers, false);
        modifiers = Qt::ControlModifier;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
}

enum class Which { Source, Output };
enum class How { Typed, TypedWithFolder, DoubleClicked, PickedSeveral };

struct NameCase {
    const char* name;
    Which dialog;
    How how;
    std::vector<std::string> input;  // the text typed (one), or the entries picked in the list
    std::string chosen;              // the dialog's file name afterwards, in the folder; empty: none chosen
    bool asksOverwrite = false;
    std::set<std::string> listed = {};  // with nothing chosen: what the view lists afterwards
};

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class NameTest : public DialogTest, public ::testing::WithParamInterface<NameCase> {};

// Files whose names hold the characters that Qt's dialog reads as patterns or as a list.
const std::vector<std::string> kSourceFiles{"start.wav", "why?.wav", "a*b.wav", "say \"hi\".wav", "hi.wav"};
const std::vector<std::string> kOutputFiles{"start.ac3", "why?.ac3", "a*b.ac3", "say \"hi\".ac3", "hi.ac3"};

TEST_P(NameTest, TheDialogTakesTheNameAsLinuxAllowsIt)
{
    const NameCase& row = GetParam();
    TempDir dir;
    const std::string folder = dir.path();
    std::filesystem::create_directory(folder + "/dq");
    media_fixtures::MakeTextFile(folder + "/dq", "say \"hi\".mkv", "not media");
    for (const std::string& file : kSourceFiles) media_fixtures::MakeTextFile(folder, file, "not media");
    for (const std::string& file : kOutputFiles) media_fixtures::MakeTextFile(folder, file, "not media");

    // Each dialog opens in the folder, showing an earlier choice.
    const bool source = row.dialog == Which::Source;
    std::vector<std::string> shown = kOutputFiles;  // "All audio" lists the AC3 files as well
    if (source) shown.insert(shown.end(), kSourceFiles.begin(), kSourceFiles.end());
    std::sort(shown.begin(), shown.end());
    shown.insert(shown.begin(), "dq");  // folders first
    forms::TOpenDialog& dialog = source ? *form().importmedia : *form().saveaudio;
    const std::string earlier = folder + (source ? "/start.wav" : "/start.ac3");
    dialog.SetFileName(earlier);

    std::set<std::string> listed;
    bool acceptEnabled = true;
    ModalDriver driver;
    driver.Then([&](QWidget* w) {
        auto* fileDialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fileDialog, nullptr);
        AwaitListed(fileDialog, source ? "start.wav" : "start.ac3", shown);
        // Acted on after this step has returned, so that the prompt that the action may bring
        // is met by the driver's next step.
        QMetaObject::invokeMethod(fileDialog, [&, fileDialog] {
            switch (row.how) {
            case How::Typed: acceptEnabled = TypeAndReturn(fileDialog, row.input.at(0)); break;
            case How::TypedWithFolder: acceptEnabled = TypeAndReturn(fileDialog, folder + "/" + row.input.at(0)); break;
            case How::DoubleClicked: DoubleClick(fileDialog, row.input.at(0)); break;
            case How::PickedSeveral: PickAndOpen(fileDialog, row.input); break;
            }
            if (row.chosen.empty()) {
                // A pattern: the dialog stays open and lists the pattern's files.
                testsupport::WaitUntil([&] { return Listed(fileDialog) == row.listed; }, 5000);
                listed = Listed(fileDialog);
                fileDialog->reject();
            }
        }, Qt::QueuedConnection);
    });
    if (row.asksOverwrite) driver.AcceptBox();
    testsupport::Click(source ? *form().Button2 : *form().Button3);
    ASSERT_TRUE(driver.WaitDone()) << "chosen: " << dialog.FileName();

    if (row.chosen.empty()) {
        EXPECT_EQ(listed, row.listed);
        EXPECT_EQ(dialog.FileName(), earlier);
        return;
    }
    const std::string chosen = folder + "/" + row.chosen;
    EXPECT_TRUE(acceptEnabled) << "the button was disabled for a name that the dialog takes";
    EXPECT_EQ(dialog.FileName(), chosen);
    if (!source) {
        EXPECT_EQ(form().audiooutput->Text(), chosen);
    }
    const auto& seen = driver.Seen();
    ASSERT_EQ(seen.size(), row.asksOverwrite ? 2u : 1u);
    if (row.asksOverwrite) {
        EXPECT_EQ(seen[1].text, row.chosen.substr(row.chosen.rfind('/') + 1) +
                                    " already exists.\nDo you want to replace it?");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(
        NameCase{"SourceTypedQuestionMark", Which::Source, How::Typed, {"why?.wav"}, "why?.wav"},
        NameCase{"SourceTypedStarWithFolder", Which::Source, How::TypedWithFolder, {"a*b.wav"}, "a*b.wav"},
        NameCase{"SourceDoubleClickedQuestionMark", Which::Source, How::DoubleClicked, {"why?.wav"}, "why?.wav"},
        NameCase{"SourceDoubleClickedStar", Which::Source, How::DoubleClicked, {"a*b.wav"}, "a*b.wav"},
        NameCase{"SourceTypedQuotes", Which::Source, How::TypedWithFolder, {"say \"hi\".wav"}, "say \"hi\".wav"},
        // A kind that the filter does not list, in a folder that the dialog does not show.
        NameCase{"SourceTypedQuotesNotListed", Which::Source, How::TypedWithFolder, {"dq/say \"hi\".mkv"},
                 "dq/say \"hi\".mkv"},
        NameCase{"SourceDoubleClickedQuotes", Which::Source, How::DoubleClicked, {"say \"hi\".wav"}, "say \"hi\".wav"},
        // Several names in quotes are a list, and the first of them is the one chosen.
        NameCase{"SourceTypedList", Which::Source, How::Typed, {"\"a*b.wav\" \"why?.wav\""}, "a*b.wav"},
        NameCase{"SourcePickedSeveral", Which::Source, How::PickedSeveral, {"why?.wav", "a*b.wav"}, "why?.wav"},
        // A name that is no file is a pattern, and the dialog lists its files, of every kind.
        NameCase{"SourceTypedPattern", Which::Source, How::Typed, {"wh*"}, "", false, {"dq", "why?.wav", "why?.ac3"}},
        NameCase{"SourceTypedPatternWithFolder", Which::Source, How::TypedWithFolder, {"*\"*"}, "", false,
                 {"dq", "say \"hi\".wav", "say \"hi\".ac3"}},

        NameCase{"OutputTypedStar", Which::Output, How::Typed, {"a*b.ac3"}, "a*b.ac3", true},
        NameCase{"OutputTypedStarWithoutExtension", Which::Output, How::Typed, {"a*b"}, "a*b.ac3", true},
        NameCase{"OutputDoubleClickedQuestionMark", Which::Output, How::DoubleClicked, {"why?.ac3"}, "why?.ac3", true},
        NameCase{"OutputTypedQuotesInFolder", Which::Output, How::TypedWithFolder, {"dq/say \"hi\" out"},
                 "dq/say \"hi\" out.ac3"},
        NameCase{"OutputTypedQuotesExisting", Which::Output, How::Typed, {"say \"hi\".ac3"}, "say \"hi\".ac3", true},
        NameCase{"OutputDoubleClickedQuotes", Which::Output, How::DoubleClicked, {"say \"hi\".ac3"}, "say \"hi\".ac3", true},
        NameCase{"OutputTypedQuotedList", Which::Output, How::Typed, {"\"a\" \"b\""}, "\"a\" \"b\".ac3"},
        NameCase{"OutputTypedPattern", Which::Output, How::Typed, {"a*"}, "", false, {"dq", "a*b.wav", "a*b.ac3"}}),
    [](const ::testing::TestParamInfo<NameCase>& c) { return std::string(c.param.name); });

std::string FilterShown(QFileDialog* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText().toStdString();
}

// The filter entry used with OK is the one shown at the next run, the last entry as well.
TEST_F(DialogTest, TheLastFilterEntryChosenIsShownAtTheNextRun)
{
    using namespace media_fixtures;
    TempDir dir;
    const std::string clip = MakeMedia(dir.path(), "clip.mpg", Concat(LavfiTone(1, 48000, 2), {"-c:a", "mp2"}));
    MakeTextFile(dir.path(), "tone.wav", "not media");
    form().importmedia->SetFileName(dir.file("tone.wav"));

    std::set<std::string> firstListed;
    std::string nextShown;
    std::set<std::string> nextListed;
    ModalDriver driver;
    driver.Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        AwaitListed(dialog, "tone.wav");
        // The user picks the last entry with the keyboard, then the clip it lists.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        types->setFocus();
        QTest::keyClick(types, Qt::Key_End);
        testsupport::WaitUntil([&] { return Listed(dialog) == std::set<std::string>{"clip.mpg"}; }, 5000);
        firstListed = Listed(dialog);
        QMetaObject::invokeMethod(dialog, [dialog] { TypeAndReturn(dialog, "clip.mpg"); }, Qt::QueuedConnection);
    });
    driver.Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        AwaitListed(dialog, "clip.mpg");
        testsupport::WaitUntil([&] { return Listed(dialog) == std::set<std::string>{"clip.mpg"}; }, 5000);
        nextShown = FilterShown(dialog);
        nextListed = Listed(dialog);
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    testsupport::Click(*form().Button2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return driver.Seen().size() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(firstListed, std::set<std::string>{"clip.mpg"});
    EXPECT_EQ(form().importmedia->FileName(), clip);
    EXPECT_EQ(form().importmedia->FilterIndex(), 6);

    testsupport::Click(*form().Button2);
    ASSERT_TRUE(driver.WaitDone());
    EXPECT_EQ(nextShown, "All video");
    EXPECT_EQ(nextListed, std::set<std::string>{"clip.mpg"});
}

// Qt's file dialog reads its history, its side bar and its view from QtProject.conf, also from
// the system's configuration folders; the program reads none of them.
TEST_F(DialogTest, ReadsNoSystemWideQtSettings)
{
    TempDir system;
    TempDir elsewhere;
    const std::string url = "file://" + elsewhere.path();
    media_fixtures::MakeTextFile(system.path(), "QtProject.conf",
                                 "[FileDialog]\nhistory=" + url + "\nshortcuts=" + url + "\nsidebarWidth=120\nviewMode=List\n");
    const testsupport::ScopedEnv dirs("XDG_CONFIG_DIRS", system.path());

    QStringList history;
    QList<QUrl> sidebar;
    QFileDialog::ViewMode mode = QFileDialog::List;
    ModalDriver driver;
    driver.Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        history = dialog->history();
        sidebar = dialog->sidebarUrls();
        mode = dialog->viewMode();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    testsupport::Click(*form().Button2);
    ASSERT_TRUE(driver.WaitDone());
    const QString other = QString::fromStdString(elsewhere.path());
    EXPECT_FALSE(history.contains(other)) << history.join(u' ').toStdString();
    EXPECT_FALSE(sidebar.contains(QUrl::fromLocalFile(other)));
    EXPECT_EQ(mode, QFileDialog::Detail);  // Qt's own default
}

}  // namespace
