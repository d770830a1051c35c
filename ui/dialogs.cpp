#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace ui {

std::optional<QString> TQtDialogs::BrowseFolder(QWidget* parent, const QString& prompt) {
  const QString folder = QFileDialog::getExistingDirectory(parent, prompt);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

QString TQtDialogs::RunFileDialog(QWidget* parent, const TFileDialogSettings& settings,
                                  const QString& current) {
  QFileDialog dialog(parent, settings.Title);
  dialog.setNameFilter(settings.Filter);
  dialog.setDefaultSuffix(settings.DefaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::ReadOnly, !settings.Save);
  dialog.setAcceptMode(settings.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(settings.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.selectFile(current);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    return dialog.selectedFiles().first();
  }
  return current;
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text);
}

void TQtDialogs::OpenUrl(const QUrl& url) {
  QDesktopServices::openUrl(url);
}

}  // namespace ui
