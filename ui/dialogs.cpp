/*
 * Puts the program's questions, messages and notices on screen through Qt's stock dialogs. The
 * dialogs run modally, so a call returns once the user has answered, while Notify returns at once.
 * A cancelled folder or password prompt comes back as no value, a cancelled file dialog as the
 * path passed in.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

std::optional<QString> TQtDialogs::BrowseFolder(QWidget* parent, const QString& prompt) {
  const QString folder = QFileDialog::getExistingDirectory(parent, prompt);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

// Cancelling returns current, so a caller can't tell it from picking the same file again.
QString TQtDialogs::RunFileDialog(QWidget* parent, const TFileDialogSettings& settings,
                                  const QString& current) {
  QFileDialog dialog(parent, settings.Title);
  dialog.setNameFilter(settings.Filter);
  dialog.setDefaultSuffix(settings.DefaultSuffix);
  // An existing file can be picked for saving without a question from this dialog.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // When opening, this keeps the user from creating, renaming or deleting files inside the dialog.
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

std::optional<QString> TQtDialogs::AskPassword(QWidget* parent, const QString& title,
                                               const QString& text) {
  bool ok = false;
  const QString password =
      QInputDialog::getText(parent, title, text, QLineEdit::Password, QString(), &ok);
  // Cancel is told apart by ok, not by the text: an empty password that was accepted is returned
  // as an empty string.
  if (!ok) return std::nullopt;
  return password;
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& title, const QString& text) {
  // No is the default button, so pressing Enter declines; closing the box also counts as no.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TQtDialogs::ShowReport(QWidget* parent, const QString& title, const QString& text,
                            const QStringList& items) {
  if (items.isEmpty()) {
    ShowMessage(parent, title, text);
    return;
  }
  // The dialog lives on the stack and owns the widgets made with new below, which go with it on
  // return.
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.resize(560, 360);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(text, &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QPlainTextEdit(items.join(QLatin1Char('\n')), &dialog);
  list->setObjectName(QStringLiteral("ReportItems"));
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The action role leaves the dialog open after copying; Close has the reject role and ends it
  // through the connection below.
  QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
  QObject::connect(copy, &QPushButton::clicked, &dialog,
                   [items] { QApplication::clipboard()->setText(items.join(QLatin1Char('\n'))); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

bool TQtDialogs::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void TQtDialogs::Notify(QWidget* parent, const QString& title, const QString& text) {
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    // A tray entry only for as long as the message shows.
    auto* tray = new QSystemTrayIcon(QApplication::windowIcon(), parent);
    tray->show();
    tray->showMessage(title, text, QSystemTrayIcon::Information, 10000);
    // The entry outlasts the 10-second message by two seconds. With tray as the timer's context,
    // nothing is called if the parent has deleted it by then.
    QTimer::singleShot(12000, tray, &QObject::deleteLater);
    return;
  }
  // Without a usable tray the window asks for attention instead; a null pointer makes Qt alert all
  // top-level windows.
  QApplication::alert(parent ? parent->window() : nullptr);
}

}  // namespace ui
