// The dialogs the wizards open (folder browser, save and open dialogs, message boxes) and the
// desktop's URL handler, behind one small interface so tests can answer them without a
// person. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

namespace ui {

// Settings of a file dialog, as the wizards give them.
struct TFileDialogSettings {
  QString Title;
  QString DefaultSuffix;  // without the dot
  QString Filter;         // "Stashwick File (*.swk)"
  bool Save = false;      // save dialog (no overwrite prompt) or open dialog (file must exist)
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // The folder the user picked, or nullopt when cancelled.
  virtual std::optional<QString> BrowseFolder(QWidget* parent, const QString& prompt) = 0;
  // Runs a file dialog starting at current; returns the dialog's file name when it closes,
  // whether or not the user confirmed (a cancelled dialog returns current).
  virtual QString RunFileDialog(QWidget* parent, const TFileDialogSettings& settings,
                                const QString& current) = 0;
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& title, const QString& text) = 0;
  // How a job ended: text, then every item not handled in one scrollable list the user can
  // select and copy (never one box per item).
  virtual void ShowReport(QWidget* parent, const QString& title, const QString& text,
                          const QStringList& items) = 0;
  // Asks the desktop to open url; false when nothing could open it.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // A desktop notification (title and text) for a user looking at another window.
  virtual void Notify(QWidget* parent, const QString& title, const QString& text) {
    (void)parent, (void)title, (void)text;
  }
  // A password typed without echo; nullopt when cancelled. None is asked by default.
  virtual std::optional<QString> AskPassword(QWidget* /*parent*/, const QString& /*title*/,
                                             const QString& /*text*/) {
    return std::nullopt;
  }
};

// The real dialogs (QFileDialog, QMessageBox, QDesktopServices).
class TQtDialogs : public TDialogs {
 public:
  std::optional<QString> BrowseFolder(QWidget* parent, const QString& prompt) override;
  QString RunFileDialog(QWidget* parent, const TFileDialogSettings& settings,
                        const QString& current) override;
  void ShowMessage(QWidget* parent, const QString& title, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& title, const QString& text) override;
  void ShowReport(QWidget* parent, const QString& title, const QString& text,
                  const QStringList& items) override;
  bool OpenUrl(const QUrl& url) override;
  // Through the system tray's message where the desktop has one; otherwise the window asks
  // for attention (its task bar entry flashes).
  void Notify(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<QString> AskPassword(QWidget* parent, const QString& title,
                                     const QString& text) override;
};

}  // namespace ui
