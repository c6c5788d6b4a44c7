#include "dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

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

}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute()
{
    // Qt's own dialog rather than the desktop's, so it behaves alike everywhere and tests can
    // drive it.
    QFileDialog dialog(DialogParent());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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
        if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) {
            dialog.selectNameFilter(filters[filterIndex_ - 1]);
        }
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
