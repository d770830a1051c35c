// TMainForm: the program's one window, 690 x 487 at least, resizable; it reopens with the size
// and place it was closed with. It shows exactly one page frame at a time in its content area
// (which grows with the window) and owns the bar of three buttons below it; the frame in view
// decides what the buttons do. UI thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "jobs/settings.h"
#include "jobs/threads/job_threads.h"
#include "ui/dialogs.h"
#include "ui/frame.h"

namespace ui {

// Page identifiers of SwitchFrame; any other value is the start page.
constexpr int kPageBackup = 1;
constexpr int kPageRestore = 2;
constexpr int kPageStart = 3;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  TMainForm(std::shared_ptr<TDialogs> dialogs, jobs::TSettings settings, QWidget* parent = nullptr);

  // Shows the frame for page: the new frame is created and shown before the old one is
  // destroyed, so the content area is never empty; then the new frame sets up the buttons.
  void SwitchFrame(int page);
  TFrame* CurrentFrame() const { return FCurrentFrame; }

  QPushButton* Button1() const { return FButton1; }
  QPushButton* Button2() const { return FButton2; }
  QPushButton* Button3() const { return FButton3; }

  TDialogs& Dialogs() const { return *FDialogs; }
  const jobs::TSettings& Settings() const { return FSettings; }
  // Asks the desktop to open an address; errors are ignored.
  void OpenAddress(const QString& address);
  // Opens the web site named by the settings (its forum page when forum is set), or the help
  // page shipped with the program when they name none.
  void OpenHelp(bool forum);
  // Keeps the backup wizard's choices in the settings file for next time.
  void RememberBackupChoices(const std::vector<std::string>& folders, bool smallMode,
                             const std::string& destination,
                             const std::vector<bool>& predefined = {});
  // Keeps whether the wizard kept earlier versions, offered again for a new destination.
  void RememberHistory(bool history);
  // Keeps the wizard's leave-out choices (never a password) in the settings file.
  void RememberLeaveOut(const jobs::TSettings& choices);

  // Makes the (unstarted, self-deleting) thread of a restore; tests replace it to see the
  // request and answer for the job.
  using TRestoreStarter = std::function<jobs::TJobThread*(const jobs::TRestoreRequest&)>;
  void SetRestoreStarter(TRestoreStarter starter) { FRestoreStarter = std::move(starter); }
  // setAt given: the state of a backup set (as a set restore takes it); such a restore
  // always runs the real job.
  jobs::TJobThread* NewRestoreThread(const jobs::TRestoreRequest& request,
                                     const std::optional<std::string>& setAt = std::nullopt);
  // The private folder (owner only) that files opened from a backup are restored into; made
  // on first use, removed with everything in it when the window is destroyed. Empty when it
  // cannot be made.
  QString OpenedFilesFolder();

  // A job started by origin reports here too: when its wizard is gone by the time it ends,
  // the window tells the user how it ended.
  void WatchJob(jobs::TJobThread* thread, TFrame* origin, const QString& what);
  // A desktop notification of how the job what ended, when this window is not the active one
  // (the user is looking elsewhere).
  void NotifyIfInactive(const QString& what, const jobs::TJobResult& result);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Closing while a job runs asks the wizard's cancel question; No keeps the window open.
  void closeEvent(QCloseEvent* event) override;
  // Enter presses the second button (Next, Finish), Esc the wizards' Cancel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildChrome();
  // Fits the pictures, the version, the buttons and the frame in view to the window's size.
  void PlaceChrome();
  // Where the frame in view goes.
  QRect ContentArea() const;
  // Keeps the window's size and place in the settings for the next start.
  void RememberGeometry();

  static constexpr QSize kMinimumSize{690, 487};
  static constexpr int kHeaderHeight = 59, kFooterHeight = 43, kStripWidth = 171;
  QLabel* FHeader = nullptr;
  QLabel* FFooter = nullptr;
  QLabel* FStrip = nullptr;
  QLabel* FVersion = nullptr;

  std::shared_ptr<TDialogs> FDialogs;
  jobs::TSettings FSettings;
  QPointer<TFrame> FCurrentFrame;
  QPushButton* FButton1 = nullptr;
  QPushButton* FButton2 = nullptr;
  QPushButton* FButton3 = nullptr;
  TRestoreStarter FRestoreStarter;
  std::unique_ptr<QTemporaryDir> FOpenedFiles;
};

// "v0.3 Beta": the version of the build, "Beta" while it is a 0.x version.
QString VersionText();

// Text for a finished job: "The backup has finished.", or why it did not, and how many items
// were not handled (the items themselves go in the report's list).
QString DescribeJob(const QString& what, const jobs::TJobResult& result);

}  // namespace ui
