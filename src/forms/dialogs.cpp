#include "dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

// Qt's own file dialog, with the filtering moved into the view, typed patterns listed, and names
// read as Linux allows them.
class FileDialog final : public QFileDialog {
public:
    explicit FileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        proxy_ = new NameFilterProxy(this);
        setProxyModel(proxy_);
        // Qt puts the chosen filter's patterns into its model before it signals the choice.
        connect(this, &QFileDialog::filterSelected, this, [this] { TakeModelFilter(); });
        if (QLineEdit* name = NameEdit()) {
            TakeOverNameSelection(name);
            // Connected after Qt's own reading of the name box, so this one has the last word.
            connect(name, &QLineEdit::textChanged, this, [this] { EnableOpenForWholeName(); });
        }
        KeepTypingWithoutFocus();
    }

    void SelectFilter(const QString& filter)
    {
        selectNameFilter(filter);
        TakeModelFilter();
    }

    // The filter entry in use, from 0. Qt names it by the text it shows, which lacks the patterns
    // that the hidden details leave out, so the name matches no entry of the filter list.
    int FilterInUse() const
    {
        const auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        return types ? types->currentIndex() : -1;
    }

    // The files chosen with OK, the first of several first.
    QStringList Chosen() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

    void accept() override
    {
        const QString text = NameText();
        if (IsPattern(text) && !NamesExistingFiles(text)) {
            ListPattern(text);
            return;
        }
        if (TakesWholeName(text)) {
            AcceptWholeName(PathOf(text));
            return;
        }
        QFileDialog::accept();
    }

private:
    QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    QString NameText() const
    {
        const QLineEdit* name = NameEdit();
        return name ? name->text() : QString();
    }

    // Where a name leads: into the dialog's folder unless it is absolute, a leading "~/" into
    // the home folder as Qt reads it, and in the save dialog with the default extension when
    // the name has none.
    QString PathOf(const QString& name) const
    {
        const QDir folder = directory();
        QString path = folder.absoluteFilePath(name);
        if (name.startsWith(QLatin1String("~/")) && !QFileInfo::exists(path)) {
            path = QDir::home().absoluteFilePath(name.mid(2));
        }
        const QFileInfo info(path);
        if (acceptMode() == AcceptSave && !defaultSuffix().isEmpty() && !info.isDir() &&
            !info.fileName().contains(QLatin1Char('.'))) {
            path += QLatin1Char('.') + defaultSuffix();
        }
        return path;
    }

    // Qt reads double quotes in the name box as a list of names, the form in which the open
    // dialog shows several files picked in its list. The save dialog chooses one file, so there
    // the text is one name, quotes and all; the open dialog reads it as one name when that name
    // is an existing file.
    bool TakesWholeName(const QString& text) const
    {
        if (!text.contains(QLatin1Char('"'))) return false;
        return acceptMode() == AcceptSave || QFileInfo::exists(PathOf(text));
    }

    // The names of the text as the dialog takes them.
    QStringList TypedNames(const QString& text) const
    {
        if (!text.contains(QLatin1Char('"')) || TakesWholeName(text)) return {text};
        const QStringList parts = text.split(QLatin1Char('"'));
        QStringList names;
        for (qsizetype i = 1; i < parts.size(); i += 2) names << parts[i];
        return names;
    }

    // Linux allows "*" and "?" in a file's name: a text that names existing files is no pattern.
    bool NamesExistingFiles(const QString& text) const
    {
        const QStringList names = TypedNames(text);
        return std::all_of(names.begin(), names.end(),
                           [this](const QString& name) { return QFileInfo::exists(PathOf(name)); });
    }

    // Qt selects in the view the files that the name box names, reading quotes as a list, and a
    // selection of several rewrites the name box as their list: picking `say "hi".ac3` would
    // select `hi.ac3` beside it. A whole name selects its own file instead; where Qt's own slot
    // cannot be found, its reading stays.
    void TakeOverNameSelection(QLineEdit* name)
    {
        if (!disconnect(name, SIGNAL(textChanged(QString)), this, SLOT(_q_autoCompleteFileName(QString)))) return;
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (TakesWholeName(text)) {
                SelectWholeName(PathOf(text));
            } else {
                QMetaObject::invokeMethod(this, "_q_autoCompleteFileName", Q_ARG(QString, text));
            }
        });
    }

    // As Qt's reading does for any other name: the named file selected in the view when the view
    // has it, and nothing selected when the user types a name the view lacks.
    void SelectWholeName(const QString& path)
    {
        auto* files = qobject_cast<QFileSystemModel*>(proxy_->sourceModel());
        auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));  // the tree shares its selection
        if (!files || !view) return;
        QItemSelectionModel* selection = view->selectionModel();
        const QModelIndex shown = proxy_->mapFromSource(files->index(path));
        if (shown.isValid()) {
            if (selection->selectedRows() != QModelIndexList{shown}) {
                selection->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        } else if (NameEdit()->hasFocus()) {
            selection->clearSelection();
        }
    }

    // The open dialog's button follows Qt's reading of the name box, which splits a whole name
    // that holds quotes and finds no such file.
    void EnableOpenForWholeName()
    {
        if (acceptMode() != AcceptOpen || !TakesWholeName(NameText())) return;
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr) open->setEnabled(true);
    }

    void AcceptWholeName(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(path);
            return;
        }
        if (acceptMode() == AcceptSave && info.exists() && !testOption(DontConfirmOverwrite) &&
            !ConfirmOverwrite(info.fileName())) {
            return;
        }
        chosen_ = QStringList{path};
        QDialog::accept();
    }

    // Qt's own question, in Qt's own words.
    bool ConfirmOverwrite(const QString& name)
    {
        return QMessageBox::warning(this, windowTitle(),
                                    QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(name),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }

    // A typed pattern lists its files, in the folder it names if it names one; the filter list
    // keeps its entry.
    void ListPattern(const QString& text)
    {
        const QString pattern = text.trimmed();
        const QFileInfo typed(pattern);
        if (pattern.contains(QLatin1Char('/'))) setDirectory(typed.absolutePath());
        proxy_->SetPatterns(typed.fileName().split(QLatin1Char(';'), Qt::SkipEmptyParts));
        // The pattern stays in the name box, selected, so that a name typed next replaces it.
        if (QLineEdit* name = NameEdit()) name->selectAll();
    }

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
        QLineEdit* name = NameEdit();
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
    QStringList chosen_;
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
    const QStringList chosen = dialog.Chosen();
    if (chosen.isEmpty()) return false;
    fileName_ = QFile::encodeName(chosen.first()).toStdString();
    const int used = dialog.FilterInUse();
    if (used >= 0 && used < filters.size()) filterIndex_ = used + 1;
    return true;
}

}  // namespace forms
