// The controls that job threads change, and the drop-down list's change event.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/native.h"
#include "modal_driver.h"

using namespace forms;

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { form_ = new TForm(Application); }
    void TearDown() override { delete form_; }
    TForm* form_ = nullptr;
};

TEST_F(ControlsTest, RichEditLinesAddAfterEverythingAndClear)
{
    auto* edit = new TRichEdit(form_);
    TStrings& lines = edit->Lines();
    EXPECT_EQ(lines.Count(), 1);  // a new box shows one empty line
    lines.Add("command");
    EXPECT_EQ(lines.Text(), "\ncommand\n");
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    lines.Add("first\nsecond");  // a line break inside shows as a line break
    lines.Add("");
    lines.Add("third");
    EXPECT_EQ(lines.Text(), "first\nsecond\n\nthird\n");
}

TEST_F(ControlsTest, ChangesFromAnotherThreadArriveInOrder)
{
    auto* edit = new TRichEdit(form_);
    auto* bar = new TProgressBar(form_);
    std::thread job([&] {
        edit->Lines().Clear();
        for (int i = 0; i < 100; ++i) edit->Lines().Add(std::to_string(i));
        for (int i = 1; i <= 100; ++i) bar->SetPosition(i * 1000);
    });
    job.join();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return bar->Position() == 100000; }));
    ASSERT_EQ(edit->Lines().Count(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(edit->Lines()[i], std::to_string(i));
}

// Megabytes of lines from a job go in a slice at a time: the event loop runs between the slices,
// and a change the job made after the lines shows only once they are all in.
TEST_F(ControlsTest, ManyLinesFromAJobGoInWhileTheEventLoopRuns)
{
    auto* edit = new TRichEdit(form_);
    auto* bar = new TProgressBar(form_);
    bar->SetMax(10);
    constexpr int kLines = 600;  // about the most the box is given: a megabyte at each end
    int linesWhenTheBarMoved = -1;
    QObject::connect(static_cast<QProgressBar*>(WidgetOf(*bar)), &QProgressBar::valueChanged,
                     [&] { linesWhenTheBarMoved = edit->Lines().Count(); });
    std::vector<int> linesAtTurns;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] { linesAtTurns.push_back(edit->Lines().Count()); });
    turns.start(0);

    std::thread job([&] {
        edit->Lines().Clear();
        for (int i = 0; i < kLines; ++i) edit->Lines().Add(std::string(4000, static_cast<char>('a' + i % 26)));
        bar->SetPosition(5);
    });
    job.join();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return bar->Position() == 5; }, 60000))
        << "the lines did not go in within a minute";
    turns.stop();

    EXPECT_EQ(linesWhenTheBarMoved, kLines);
    ASSERT_EQ(edit->Lines().Count(), kLines);
    for (int i = 0; i < kLines; i += 97) EXPECT_EQ(edit->Lines()[i], std::string(4000, static_cast<char>('a' + i % 26)));
    EXPECT_TRUE(std::any_of(linesAtTurns.begin(), linesAtTurns.end(), [](int n) { return n > 0 && n < kLines; }))
        << "no turn of the event loop while the lines went in";
}

// What the program writes into the text box, from the UI thread or a job's, is no step that
// Ctrl+Z or Undo on the box's context menu can take back; what the user types after it is.
TEST_F(ControlsTest, RichEditTakesBackTheUsersTypingOnlyNeverTheProgramsWrites)
{
    auto* edit = new TRichEdit(form_);
    auto* box = static_cast<QPlainTextEdit*>(WidgetOf(*edit));
    TStrings& lines = edit->Lines();
    auto undo = [&] { QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); };
    auto menuOffersUndo = [&] {
        const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
        auto* action = menu->findChild<QAction*>(QStringLiteral("edit-undo"));
        return action && action->isEnabled();
    };
    auto fromJob = [&](const std::function<void()>& writes) {
        std::thread job(writes);
        job.join();
    };

    lines.Add("command line");  // as Convert adds it
    undo();
    EXPECT_EQ(lines.Text(), "\ncommand line\n");
    EXPECT_FALSE(menuOffersUndo());

    fromJob([&] {
        lines.Clear();
        lines.Add("encoder output");
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lines.Text() == "encoder output\n"; }));
    undo();
    EXPECT_EQ(lines.Text(), "encoder output\n");
    EXPECT_FALSE(menuOffersUndo());

    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral(" typed"));
    EXPECT_EQ(lines.Text(), "encoder output typed\n");
    EXPECT_TRUE(menuOffersUndo());
    undo();
    EXPECT_EQ(lines.Text(), "encoder output\n");

    // A job's line arriving after the user typed stays, whatever the user then undoes.
    QTest::keyClicks(box, QStringLiteral(" again"));
    fromJob([&] { lines.Add("late line"); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lines.Count() == 2; }));
    undo();
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[1], "late line");
}

TEST_F(ControlsTest, ProgressBarTakes32BitPositionsBeyondItsRange)
{
    auto* bar = new TProgressBar(form_);
    auto* widget = static_cast<QProgressBar*>(WidgetOf(*bar));
    bar->SetMax(1);
    bar->SetPosition(INT_MAX);
    EXPECT_EQ(bar->Position(), INT_MAX);
    EXPECT_EQ(widget->value(), widget->maximum());  // full

    bar->SetMax(0);  // an empty range shows empty, never Qt's busy animation
    bar->SetPosition(0);
    EXPECT_NE(widget->minimum(), widget->maximum());
    EXPECT_EQ(widget->value(), widget->minimum());

    bar->SetMax(200000000);
    bar->SetPosition(50000000);
    EXPECT_EQ(widget->value(), 50000000);
}

class Recorder : public TObject {
public:
    void Changed(TObject*) { ++changes; }
    int changes = 0;
};

TEST_F(ControlsTest, ListChangeComesFromTheUsersChoiceOnly)
{
    Recorder recorder;
    auto* list = new TComboBox(form_);
    list->Items().Add("AC3");
    list->Items().Add("MP2");
    list->OnChange = {&recorder, &Recorder::Changed};
    list->SetItemIndex(1);
    list->SetItemIndex(0);
    EXPECT_EQ(recorder.changes, 0);
    testsupport::Choose(*list, 1);
    EXPECT_EQ(recorder.changes, 1);
    EXPECT_EQ(list->Text(), "MP2");
}

TEST_F(ControlsTest, FontFallsBackToTheFirstFamilyTheMachineHas)
{
    form_->SetFont({"No Such Family Anywhere", "Liberation Sans"}, 11);
    const QFontInfo info(WidgetOf(*form_)->font());
    EXPECT_EQ(info.family().toStdString(), "Liberation Sans");
    EXPECT_EQ(info.pixelSize(), 11);
}

}  // namespace
