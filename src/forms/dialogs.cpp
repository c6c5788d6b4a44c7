#include "dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <optional>
#include <utility>

#include "application.h"
#include "controls.h"
#include "native.h"

namespace forms {
namespace {

// "AC3|*.ac3;*.ac4" becomes "AC3 (*.ac3 *.ac4)", the form Qt's dialog reads.
QStringList NameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromLocal8Bit(filter.c_str()).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

QWidget* DialogParent()
{
    if (Application && Application->MainForm()) return WidgetOf(*Application->MainForm());
    return QApplication::activeWindow();
}

bool IsPattern(const QString& text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// Decides which files the view lists. Qt's dialog filters in its file system model, which then
// no longer knows a file that the filter hides, and so refuses a path typed in full; here the
// model knows every file and only the view is filtered. Folders are always listed.
class NameFilterProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetPatterns(const QStringList& patterns)
    {
        matchers_.clear();
        for (const QString& pattern : patterns) {
            // "*.*" means every file, also one without a dot, as on the system the form
            // description comes from.
            const QString wildcard = pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
            matchers_.append(QRegularExpression::fromWildcard(wildcard, Qt::CaseInsensitive));
        }
        invalidateFilter();
    }

    // The file system model sorts itself, folders first; the view's order is its order.
    void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (matchers_.isEmpty()) return true;
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index)) return true;
        const QString name = files->fileName(index);
        return std::any_of(matchers_.begin(), matchers_.end(),
                           [&](const QRegularExpression& m) { return m.match(name).hasMatch(); });
    }

private:
    QList<QRegularExpression> matchers_;
};

// Qt's own file dialog, with the filtering moved into the view and typed patterns listed.
class FileDialog final : public QFileDialog {
public:
    explicit FileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        proxy_ = new NameFilterProxy(this);
        setProxyModel(proxy_);
        // Qt puts the chosen filter's patterns into its model before it signals the choice.
        connect(this, &QFileDialog::filterSelected, this, [this] { TakeModelFilter(); });
        KeepTypingWithoutFocus();
    }

    void SelectFilter(const QString& filter)
    {
        selectNameFilter(filter);
        TakeModelFilter();
    }

    void accept() override
    {
        QLineEdit* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString text = name ? name->text().trimmed() : QString();
        if (!IsPattern(text)) {
            QFileDialog::accept();
            return;
        }
        // A typed pattern lists its files, in the folder it names if it names one; the
        // filter list keeps its entry.
        const QFileInfo typed(text);
        if (text.contains(QLatin1Char('/'))) setDirectory(typed.absolutePath());
        proxy_->SetPatterns(typed.fileName().split(QLatin1Char(';'), Qt::SkipEmptyParts));
        // The pattern stays in the name box, selected, so that a name typed next replaces it.
        name->selectAll();
    }

private:
    // Qt's dialog selects in its list whatever the name typed so far names (each folder of a path
    // on the way, a file), and a selection wins over the name box on Return. Only while the name
    // box is the application's focus widget does it drop that selection at the next key and keep
    // a file so selected from replacing the typed text with its bare name. Keys can reach the box
    // without that: on a loaded X server the focus events of the completer's popup come late, and
    // meanwhile no window counts as active. Return would then open a folder of the typed path
    // instead of taking the path, or the typing would go on from a file's bare name. A user's
    // edit is signalled before the dialog handles the new text.
    void KeepTypingWithoutFocus()
    {
        QLineEdit* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        if (!name || !list) return;
        connect(name, &QLineEdit::textEdited, this, [this, name, list](const QString& text) {
            if (name->hasFocus()) return;
            list->clearSelection();
            typed_ = Typed{text, name->cursorPosition()};
        });
        connect(name, &QLineEdit::textChanged, this, [this, name] {
            const std::optional<Typed> typed = std::exchange(typed_, std::nullopt);
            if (!typed || name->text() == typed->text) return;
            name->setText(typed->text);
            name->setCursorPosition(typed->cursor);
        });
    }

    void TakeModelFilter()
    {
        auto* files = qobject_cast<QFileSystemModel*>(proxy_->sourceModel());
        if (!files) return;
        proxy_->SetPatterns(files->nameFilters());
        files->setNameFilters({});
    }

    NameFilterProxy* proxy_ = nullptr;
    struct Typed {
        QString text;
        int cursor;
    };
    std::optional<Typed> typed_;  // a user's edit made without the focus, until the dialog has handled it
};

}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute()
{
    // Qt's own dialog rather than the desktop's, so it behaves alike everywhere and tests can
    // drive it.
    FileDialog dialog(DialogParent());
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (Saving()) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(options_ & ofOverwritePrompt));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode((options_ & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    const QStringList filters = NameFilters(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const qsizetype index = filterIndex_ >= 1 && filterIndex_ <= filters.size() ? filterIndex_ - 1 : 0;
        dialog.SelectFilter(filters[index]);
    }
    dialog.setDefaultSuffix(QString::fromLocal8Bit(defaultExt_.c_str()));
    if (!fileName_.empty()) {
        const QFileInfo current(QFile::decodeName(fileName_.c_str()));
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName_ = QFile::encodeName(chosen.first()).toStdString();
    const qsizetype used = filters.indexOf(dialog.selectedNameFilter());
    if (used >= 0) filterIndex_ = static_cast<int>(used) + 1;
    return true;
}

}  // namespace forms
