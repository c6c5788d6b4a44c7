/*
 * Drives modal windows from a 10 ms timer. On each tick, if a visible modal is active, differs
 * from the one handled last and a step is queued, it records the modal's title and kind. For a
 * message box it also records the text, icon and button count. It then hands the modal to the next
 * step. Then and its helpers queue steps in the order the modals are expected. WaitDone polls
 * until every step has run and no modal is active. Free helpers wait on a condition, click a
 * control and choose a list entry.
 */
#include "modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>

#include "forms/native.h"

namespace testsupport {

struct ModalDriver::Impl {
    std::deque<std::function<void(QWidget*)>> steps;
    QPointer<QWidget> last;
    QTimer timer;
};

ModalDriver::ModalDriver() : impl_(new Impl)
{
    impl_->timer.setInterval(10);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // last keeps a modal that stays open across ticks from consuming a second step. The
        // QPointer becomes null if that widget is deleted.
        if (!modal || modal == impl_->last || !modal->isVisible() || impl_->steps.empty()) return;
        impl_->last = modal;
        // The step is removed before it runs, so Done already counts it as consumed while it
        // works.
        auto step = std::move(impl_->steps.front());
        impl_->steps.pop_front();
        SeenWindow seen;
        seen.title = modal->windowTitle().toStdString();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.kind = "box";
            seen.text = box->text().toStdString();
            seen.icon = box->icon();
            seen.buttons = static_cast<int>(box->buttons().size());
        } else if (qobject_cast<QFileDialog*>(modal)) {
            seen.kind = "file dialog";
        }
        seen_.push_back(seen);
        step(modal);
    });
    impl_->timer.start();
}

ModalDriver::~ModalDriver() { delete impl_; }

ModalDriver& ModalDriver::Then(std::function<void(QWidget*)> step)
{
    impl_->steps.push_back(std::move(step));
    return *this;
}

ModalDriver& ModalDriver::AcceptBox()
{
    return Then([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // OK, or the yes of a question.
            QAbstractButton* yes = box->button(QMessageBox::Ok);
            if (!yes) yes = box->button(QMessageBox::Yes);
            if (yes) {
                yes->click();
            } else {
                box->accept();
            }
        } else {
            // The accept is queued so that it runs after this timer slot returns, inside the
            // dialog's own loop.
            QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
        }
    });
}

ModalDriver& ModalDriver::ChooseFile(const std::string& path)
{
    return Then([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return;
        // Typed and accepted in one go, as a Return right after the typing, and after this step
        // has returned, so that the dialog's own checks and prompts run in its loop: a folder
        // listing that arrives in between and selects the earlier choice cannot replace the name.
        const QString name = QFile::decodeName(path.c_str());
        QMetaObject::invokeMethod(
            dialog,
            [dialog, name] {
                // A user's typing replaces the earlier choice, which the dialog opens selected.
                if (auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"))) list->clearSelection();
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(name);
                QMetaObject::invokeMethod(dialog, "accept");  // a protected slot
            },
            Qt::QueuedConnection);
    });
}

ModalDriver& ModalDriver::CancelDialog()
{
    return Then([](QWidget* w) {
        // Any QDialog is rejected, whether a message box or a file dialog; any other widget is
        // left alone.
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    });
}

bool ModalDriver::Done() const { return impl_->steps.empty(); }

bool ModalDriver::WaitDone(int timeoutMs)
{
    // Done alone is not enough: the last step may only have queued its accept, so the wait also
    // requires that no modal is still active.
    return WaitUntil([this] { return Done() && !QApplication::activeModalWidget(); }, timeoutMs);
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    // qWaitFor keeps processing events while it waits and returns true as soon as the condition
    // holds, or false when the time runs out.
    return QTest::qWaitFor(cond, timeoutMs);
}

void Click(forms::TControl& control)
{
    QWidget* widget = forms::WidgetOf(control);
    // QTest clicks at the widget's centre when no position is given.
    QTest::mouseClick(widget, Qt::LeftButton);
}

void Choose(forms::TComboBox& list, int index)
{
    auto* box = qobject_cast<QComboBox*>(forms::WidgetOf(list));
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt emits only for user choices, so it is
    // emitted here to run the handlers tied to a user's pick.
    emit box->activated(index);
}

}  // namespace testsupport
