// A path typed whole into a file dialog's name box and accepted with Return is the file taken,
// also when the keys reach the box while it is not the application's focus widget.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "forms/dialogs.h"
#include "media_fixtures.h"
#include "modal_driver.h"

using namespace forms;

namespace {

// The window that the keys go to: the completer's popup while it is open, since it grabs the
// keyboard, else the dialog, which hands them to the widget it last gave the focus.
QWindow* KeyboardWindow(QWidget* dialog)
{
    QWidget* popup = QApplication::activePopupWidget();
    return (popup ? popup : dialog)->windowHandle();
}

void Type(QWidget* dialog, const std::string& text)
{
    for (const char c : text) QTest::keyClick(KeyboardWindow(dialog), c);
}

void Press(QWidget* dialog, Qt::Key key) { QTest::keyClick(KeyboardWindow(dialog), key); }

// Keys can reach the name box while it is not the application's focus widget: on a loaded X
// server the focus events of the completer's popup come late, and meanwhile no window counts as
// active. Here a window of the dialog's own, which goes with it, is active instead.
void ActivateAnotherWindow(QWidget* dialog)
{
    auto* other = new QWidget(dialog, Qt::Tool);
    other->show();
    other->activateWindow();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == other; }, 5000));
}

// Presses Return after the driver's step has returned, so that a box the dialog may bring up is
// answered, and closes the dialog if it stays open.
void ReturnThenClose(QWidget* dialog, bool& stayedOpen)
{
    QMetaObject::invokeMethod(
        dialog,
        [dialog, &stayedOpen] {
            Press(dialog, Qt::Key_Return);
            stayedOpen = dialog->isVisible();
            if (stayedOpen) QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// The folder that the cases type into: sub/ with a WAV file and its AC-3 conversion, whose name
// begins with the WAV file's whole name.
class TypedPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(dir_.file("sub"));
        std::ofstream(dir_.file("sub/mix.wav")) << "RIFF";
        std::ofstream(dir_.file("sub/mix.wav.ac3")) << "ac3";
    }
    media_fixtures::TempDir dir_;
};

struct Typed {
    const char* name;
    bool saving;
    const char* path;  // under the fixture's folder
};

void PrintTo(const Typed& row, std::ostream* out) { *out << row.name; }

class TypedWithoutFocus : public TypedPathTest, public ::testing::WithParamInterface<Typed> {};

// On the way the typed text names each folder of the path, and in the last case an existing
// file too, which the dialog selects in its list as they are typed.
TEST_P(TypedWithoutFocus, IsTheFileTaken)
{
    const Typed& row = GetParam();
    std::unique_ptr<TOpenDialog> dialog(row.saving ? new TSaveDialog(nullptr) : new TOpenDialog(nullptr));
    dialog->SetFilter("All audio|*.ac3;*.wav");
    const std::string path = dir_.file(row.path);

    bool stayedOpen = false;
    testsupport::ModalDriver driver;
    driver.Then([&](QWidget* w) {
        ActivateAnotherWindow(w);
        Type(w, path);
        ReturnThenClose(w, stayedOpen);
    });
    driver.AcceptBox();  // a "file not found" box, should one come
    const bool accepted = dialog->Execute();
    EXPECT_EQ(driver.Seen().size(), 1u);
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog->FileName(), path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TypedWithoutFocus,
    ::testing::Values(Typed{"SaveThroughFolders", true, "sub/new.ac3"},
                      Typed{"OpenAnExistingFile", false, "sub/mix.wav"},
                      Typed{"OpenThroughAnotherFilesName", false, "sub/mix.wav.ac3"}),
    [](const ::testing::TestParamInfo<Typed>& row) { return std::string(row.param.name); });

// The completer's popup offers the names that begin with the typed text: Down shows the first in
// the name box, and Return takes it.
TEST_F(TypedPathTest, AnEntryPickedFromTheCompletersPopupIsTaken)
{
    TOpenDialog dialog(nullptr);
    dialog.SetFilter("All audio|*.ac3;*.wav");

    bool offered = false;
    std::string picked;
    bool stayedOpen = false;
    testsupport::ModalDriver driver;
    driver.Then([&](QWidget* w) {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(dir_.file("sub/")));
        // The popup offers only what the dialog has listed.
        auto* files = w->findChild<QFileSystemModel*>();
        const QModelIndex sub = files->index(QString::fromStdString(dir_.file("sub")));
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            if (files->canFetchMore(sub)) files->fetchMore(sub);
            return files->rowCount(sub) == 2;
        }, 5000));
        QTest::keyClicks(name, QStringLiteral("mi"));
        offered = QApplication::activePopupWidget() != nullptr;
        Press(w, Qt::Key_Down);
        picked = name->text().toStdString();
        ReturnThenClose(w, stayedOpen);
    });
    driver.AcceptBox();
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(offered);
    EXPECT_EQ(picked, dir_.file("sub/mix.wav"));
    EXPECT_FALSE(stayedOpen);
    EXPECT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(dialog.FileName(), dir_.file("sub/mix.wav"));
}

}  // namespace
