#include "application.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "controls.h"
#include "threads.h"
#include "uithread.h"

namespace forms {

TApplication* Application = nullptr;

namespace {

QString ToQt(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

QMessageBox::Icon IconOf(int flags)
{
    switch (flags & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The width a box's caption needs in a window manager's title bar: the caption in Qt's title-bar
// font, bold as most frames draw it, and on each side room for three square buttons as high as
// the bar, since a frame's icon and its minimise, maximise and close buttons stand beside the
// caption and many frames centre the caption between them. Qt itself leaves room for about one
// button, so a short box shows its caption cut.
int CaptionWidth(const QString& caption)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int button = metrics.height() + 6;
    return metrics.horizontalAdvance(caption) + 2 * 3 * button;
}

// Keeps the box at least as wide as its caption needs; Qt sizes a box to its layout's
// minimum, so the width goes in as a spacer across the layout. Bounded by the width up to which
// Qt keeps a box's text on one line, half the screen at most.
void FitCaption(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    int width = CaptionWidth(box.windowTitle());
    if (const QScreen* screen = box.screen()) width = std::min(width, std::min(screen->availableGeometry().width() / 2, 500));
    const QMargins margins = grid->contentsMargins();
    width -= margins.left() + margins.right();
    if (width <= 0) return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int ShowBox(const std::string& text, const std::string& caption, int flags)
{
    QMessageBox box(IconOf(flags), ToQt(caption), ToQt(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    FitCaption(box);
    box.setWindowModality(Qt::ApplicationModal);
    if (flags & MB_SETFOREGROUND) {
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
    return 1;
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) { Application = this; }

TApplication::~TApplication()
{
    DestroyComponents();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Adopt(TForm* form)
{
    if (!mainForm_) mainForm_ = form;
}

void TApplication::FormDestroyed(TForm* form)
{
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run()
{
    if (mainForm_ && !terminated_) {
        mainForm_->Show();
        QApplication::exec();
    }
    // From here on no job reaches the window.
    uithread::Shutdown();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::quit();
}

std::string TApplication::Title() const
{
    return TitleOf(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
}

std::string TApplication::ExeName() const
{
    // Read from the kernel rather than from Qt, whose cached answer is not meant for job threads.
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0) return {};
    return std::string(path, static_cast<std::size_t>(length));
}

std::string TApplication::TitleOf(const std::string& fileName)
{
    std::string name = fileName.substr(fileName.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    return name.empty() ? name : name.substr(0, 1) + LowerCase(name.substr(1));
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    int result = 0;
    uithread::Invoke([&] { result = ShowBox(text, caption, flags); });
    return result;
}

std::string TApplication::ErrorText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void TApplication::ShowException(const std::exception& failure)
{
    MessageBox(ErrorText(failure.what()), Title(), MB_ICONERROR);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const Exception& failure) {
        ShowException(failure);
    } catch (...) {
        // Nothing of a foreign failure is shown, as it may not be text meant for the user.
        ShowException(Exception(""));
    }
}

// ---------------------------------------------------------------------------------------------

struct ApplicationHost::State {
    State(int& argc, char** argv) : qt(argc, argv) {}
    QApplication qt;
    TApplication application;
};

ApplicationHost::ApplicationHost(int& argc, char** argv) : state_(std::make_unique<State>(argc, argv))
{
    QApplication::setQuitOnLastWindowClosed(false);
    // The program keeps nothing between runs, but Qt's file dialog reads and writes its
    // folder history and view state through QSettings. Every settings file is put where no
    // file can ever be, so nothing is read and nothing is written.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        }
    }
}

ApplicationHost::~ApplicationHost() = default;

void ApplicationHost::Exit(int code)
{
    uithread::Shutdown();
    // A job that is starting a child gets to finish that step, or the child would never run;
    // bounded, so that a job stuck before its start cannot keep a closed program alive.
    TThread::WaitForExitHolds(std::chrono::seconds(5));
    if (TThread::Running() > 0) {
        // A job still running may hold the main window's address; leave everything in place.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    state_.reset();
    std::exit(code);
}

}  // namespace forms
