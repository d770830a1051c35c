#include "ui/main_form.h"

#include <malloc.h>

#include <algorithm>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>

#include "ui/about_frame.h"
#include "ui/artwork.h"
#include "ui/backup_frame.h"
#include "ui/help_page.h"
#include "ui/restore_frame.h"

namespace ui {

namespace {

QLabel* Picture(QWidget* parent, const QPixmap& pixmap, int left, int top) {
  auto* label = new QLabel(parent);
  label->setPixmap(pixmap);
  label->setGeometry(left, top, pixmap.width(), pixmap.height());
  return label;
}

QLabel* Text(QWidget* parent, const QString& text, int left, int top, const QColor& color,
             int pixelSize, bool bold) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(color.name()));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QPushButton* BarButton(QWidget* parent, int left) {
  auto* button = new QPushButton(parent);
  button->setGeometry(left, 454, 96, 25);
  return button;
}

}  // namespace

TMainForm::TMainForm(std::shared_ptr<TDialogs> dialogs, jobs::TSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FDialogs(std::move(dialogs)),
      FSettings(std::move(settings)) {
  setWindowTitle(QStringLiteral("Stashwick 2008"));
  setFixedSize(690, 487);
  ApplyPageLook(this);
  BuildChrome();
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  SwitchFrame(kPageStart);  // FormCreate
}

void TMainForm::BuildChrome() {
  Picture(this, HeaderPicture(690, 59), 0, -6);
  Picture(this, FooterPicture(690, 43), 0, 444);
  Picture(this, StripPicture(171, 385), 0, 59);
  QLabel* first = Text(this, QStringLiteral("Stash"), 8, 8, QColor(255, 128, 0), 15, true);
  QLabel* second =
      Text(this, QStringLiteral("wick"), 8 + first->width(), 8, QColor(0, 255, 0), 15, true);
  // The year follows the name; with a wider font it moves right rather than overlap it.
  Text(this, QStringLiteral("2008"), std::max(92, second->x() + second->width() + 4), 12, Qt::white,
       11, false);
  Text(this, QStringLiteral("v0.3 Beta"), 16, 466, QColor(177, 177, 177), 11, false);
  FButton1 = BarButton(this, 297);
  FButton2 = BarButton(this, 399);
  FButton3 = BarButton(this, 581);
  FButton1->setObjectName(QStringLiteral("Button1"));
  FButton2->setObjectName(QStringLiteral("Button2"));
  FButton3->setObjectName(QStringLiteral("Button3"));
}

void TMainForm::SwitchFrame(int page) {
  QPointer<TFrame> old = FCurrentFrame;
  TFrame* frame = nullptr;
  if (page == kPageBackup) {
    frame = new TBackupFrame(*this);
  } else if (page == kPageRestore) {
    frame = new TRestoreFrame(*this);
  } else {
    frame = new TAboutFrame(*this);
  }
  FCurrentFrame = frame;
  frame->hide();
  frame->setParent(this);
  frame->setGeometry(171, 59, frame->width(), 385);
  frame->show();
  if (old) {
    // The old frame may be the one whose button handler is running right now.
    old->hide();
    old->deleteLater();
  }
  frame->InitButtons(FButton1, FButton2, FButton3);
  // In the wizards Enter presses the second button, drawn as the default one.
  FButton2->setDefault(qobject_cast<TJobFrame*>(frame) != nullptr);
}

jobs::TJobThread* TMainForm::NewRestoreThread(const jobs::TRestoreRequest& request) {
  jobs::TRestoreRequest withThreads = request;
  withThreads.Threads = FSettings.Threads;
  if (FRestoreStarter) return FRestoreStarter(withThreads);
  return new jobs::TRestoreThread(withThreads, FSettings);
}

QString TMainForm::OpenedFilesFolder() {
  if (!FOpenedFiles) {
    FOpenedFiles = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/stashwick-opened-XXXXXX"));
  }
  if (!FOpenedFiles->isValid()) return {};
  // mkdtemp makes it owner-only already; say so rather than rely on it.
  QFile::setPermissions(FOpenedFiles->path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return FOpenedFiles->path();
}

void TMainForm::OpenAddress(const QString& address) {
  FDialogs->OpenUrl(QUrl(address));
}

void TMainForm::OpenHelp(bool forum) {
  const std::string site = jobs::RealWebSite(FSettings);
  if (site.empty()) {
    const QUrl help = HelpPageUrl();
    if (help.isValid()) FDialogs->OpenUrl(help);
    return;
  }
  OpenAddress(QString::fromStdString(site) + (forum ? QStringLiteral("forum") : QString()));
}

void TMainForm::RememberBackupChoices(const std::vector<std::string>& folders, bool smallMode,
                                      const std::string& destination) {
  FSettings.LastFolders = folders;
  FSettings.LastSmallMode = smallMode;
  FSettings.LastDestination = destination;
  // Re-read first, so a value changed by hand since start-up is not overwritten.
  jobs::TSettings stored = jobs::LoadSettings();
  stored.LastFolders = folders;
  stored.LastSmallMode = smallMode;
  stored.LastDestination = destination;
  jobs::SaveSettings(stored);
}

void TMainForm::RememberLeaveOut(const jobs::TSettings& choices) {
  const auto take = [&choices](jobs::TSettings& to) {
    to.LastLeaveOut = choices.LastLeaveOut;
    to.LastLeaveOutCaches = choices.LastLeaveOutCaches;
    to.LastLeaveOutOtherFileSystems = choices.LastLeaveOutOtherFileSystems;
    to.LastLeaveOutLargerThanMiB = choices.LastLeaveOutLargerThanMiB;
  };
  take(FSettings);
  // Re-read first, so a value changed by hand since start-up is not overwritten.
  jobs::TSettings stored = jobs::LoadSettings();
  take(stored);
  jobs::SaveSettings(stored);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  const bool wizard = qobject_cast<TJobFrame*>(FCurrentFrame.data()) != nullptr;
  // The start page has no default: its buttons lead to different places.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && wizard &&
      FButton2->isEnabled()) {
    FButton2->click();
    return;
  }
  if (event->key() == Qt::Key_Escape && wizard && FButton3->isEnabled()) {
    FButton3->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::WatchJob(jobs::TJobThread* thread, TFrame* origin, const QString& what) {
  QPointer<TFrame> guard(origin);
  connect(thread, &jobs::TJobThread::JobDone, this, [this, guard, what](const jobs::TJobResult& r) {
    if (!guard || FCurrentFrame != guard) {
      QStringList items;
      for (const auto& s : r.Skipped) {
        items << QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
      }
      FDialogs->ShowReport(this, windowTitle(), DescribeJob(what, r), items);
    }
  });
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormShow: hand freed memory back to the system, the nearest safe thing to trimming the
  // working set.
  malloc_trim(0);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  auto* frame = qobject_cast<TJobFrame*>(FCurrentFrame.data());
  if (frame && frame->JobRunning() && !frame->ConfirmCancel(true)) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

QString DescribeJob(const QString& what, const jobs::TJobResult& result) {
  const QString fatal = QString::fromUtf16(result.FatalMessage.data(),
                                           static_cast<qsizetype>(result.FatalMessage.size()));
  QString message = result.Cancelled ? fatal
                    : result.Completed
                        ? QStringLiteral("The %1 has finished.").arg(what)
                        : QStringLiteral("The %1 did not finish:\n%2").arg(what, fatal);
  if (!result.Skipped.empty()) {
    message += QStringLiteral("\n\n%1 item(s) were not handled:").arg(result.Skipped.size());
  }
  return message;
}

}  // namespace ui
