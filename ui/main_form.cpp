/*
 * Runs the main window: a fixed surround of pictures, version and three buttons, with one
 * replaceable page inside it. The surround is built before the first page, because SwitchFrame
 * hands the buttons to each new page, and PlaceChrome later fits both to the window. Choices worth
 * keeping go to two places, the settings in memory and a freshly loaded copy that is written back
 * to the file. Jobs report to the window as well as to their page, so a result still reaches the
 * user after the page has gone.
 */
#include "ui/main_form.h"

#include <malloc.h>

#include <algorithm>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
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

// The label is sized to its text before it is returned, so a caller can place the next one by its
// width. A pixelSize of 15 gives 15/11, about 1.36 times the label's own font.
QLabel* Text(QWidget* parent, const QString& text, int left, int top, const QColor& color,
             int pixelSize, bool bold) {
  auto* label = new QLabel(text, parent);
  // Sizes are given as they were against 11 px text; the desktop's font is the measure.
  QFont font = ScaledFont(label->font(), pixelSize / 11.0);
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

// The early resize is harmless although the labels do not exist yet: Qt holds back a hidden
// window's resize event until it is shown, and BuildChrome has run by then.
TMainForm::TMainForm(std::shared_ptr<TDialogs> dialogs, jobs::TSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      FDialogs(std::move(dialogs)),
      FSettings(std::move(settings)) {
  setWindowTitle(QStringLiteral("Stashwick"));
  setMinimumSize(kMinimumSize);
  resize(kMinimumSize);
  ApplyPageLook(this);
  BuildChrome();
  // The size and place it had when it was last closed, while they still fit a screen.
  const QRect last(FSettings.WindowGeometry.size() == 4
                       ? QRect(FSettings.WindowGeometry[0], FSettings.WindowGeometry[1],
                               FSettings.WindowGeometry[2], FSettings.WindowGeometry[3])
                       : QRect());
  const QScreen* lastScreen = last.isValid() ? QGuiApplication::screenAt(last.center()) : nullptr;
  // The centre must lie on a screen and the top left corner in that same screen's usable area; the
  // far edges may stick out. If the screen has been unplugged, the window is centred instead.
  if (lastScreen && lastScreen->availableGeometry().contains(last.topLeft())) {
    // A stored size below the minimum is raised in each direction separately: 600 x 500 becomes
    // 690 x 500.
    resize(last.size().expandedTo(kMinimumSize));
    move(last.topLeft());
  } else if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  SwitchFrame(kPageStart);  // FormCreate
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceChrome();
}

// Draws the pictures anew for each size. At the minimum of 690 x 487 this gives the positions
// BuildChrome starts with: the buttons at 297, 399 and 581, and a strip 487 - 59 - 43 = 385 high.
// A change to one set of numbers needs the same change in the other.
void TMainForm::PlaceChrome() {
  // Header on top, footer with the buttons at the bottom, the strip down the left, the page
  // in what is left; the buttons keep their distance from the right edge.
  const int w = width(), h = height();
  FHeader->setPixmap(HeaderPicture(w, kHeaderHeight));
  FHeader->setGeometry(0, 0, w, kHeaderHeight);
  FFooter->setPixmap(FooterPicture(w, kFooterHeight));
  FFooter->setGeometry(0, h - kFooterHeight, w, kFooterHeight);
  const int stripHeight = h - kHeaderHeight - kFooterHeight;
  FStrip->setPixmap(StripPicture(kStripWidth, stripHeight));
  FStrip->setGeometry(0, kHeaderHeight, kStripWidth, stripHeight);
  FVersion->move(16, h - 21);
  FButton1->move(w - 393, h - 33);
  FButton2->move(w - 291, h - 33);
  FButton3->move(w - 109, h - 33);
  if (FCurrentFrame) FCurrentFrame->setGeometry(ContentArea());
}

QRect TMainForm::ContentArea() const {
  return QRect(kStripWidth, kHeaderHeight, width() - kStripWidth,
               height() - kHeaderHeight - kFooterHeight);
}

// Places everything for the minimum window size. The pictures are made first because later
// siblings are stacked above earlier ones; otherwise the header and footer would cover the texts
// and buttons.
void TMainForm::BuildChrome() {
  // The header reaches down to the pages: no seam of the window's colour between them.
  FHeader = Picture(this, HeaderPicture(690, kHeaderHeight), 0, 0);
  FFooter = Picture(this, FooterPicture(690, kFooterHeight), 0, 444);
  FStrip = Picture(this, StripPicture(kStripWidth, 385), 0, kHeaderHeight);
  QLabel* first = Text(this, QStringLiteral("Stash"), 8, 8, QColor(255, 128, 0), 15, true);
  // The name is two labels because it has two colours; the second starts where the first one's
  // measured width ends.
  QLabel* second =
      Text(this, QStringLiteral("wick"), 8 + first->width(), 8, QColor(0, 255, 0), 15, true);
  // The year follows the name; with a wider font it moves right rather than overlap it.
  Text(this, QStringLiteral(STASHWICK_YEAR), std::max(92, second->x() + second->width() + 4), 12,
       Qt::white, 11, false)
      ->setObjectName(QStringLiteral("Year"));
  FVersion = Text(this, VersionText(), 16, 466, QColor(177, 177, 177), 11, false);
  FVersion->setObjectName(QStringLiteral("Version"));
  FButton1 = BarButton(this, 297);
  FButton2 = BarButton(this, 399);
  FButton3 = BarButton(this, 581);
  FButton1->setObjectName(QStringLiteral("Button1"));
  FButton2->setObjectName(QStringLiteral("Button2"));
  FButton3->setObjectName(QStringLiteral("Button3"));
}

void TMainForm::SwitchFrame(int page) {
  // Held by a QPointer, which becomes null if the frame is destroyed in the meantime, so the test
  // further down cannot meet a dangling pointer.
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
  frame->setGeometry(ContentArea());
  frame->show();
  if (old) {
    // The old frame may be the one whose button handler is running right now.
    old->hide();
    // Deletion waits for the event loop, so a page's handler that called this method can still
    // finish.
    old->deleteLater();
  }
  // Done last, when the new frame is already the current one and the old one is hidden.
  frame->InitButtons(FButton1, FButton2, FButton3);
  // In the wizards Enter presses the second button, drawn as the default one.
  FButton2->setDefault(qobject_cast<TJobFrame*>(frame) != nullptr);
}

// The thread count comes from the settings, whatever the request says. A replacement starter
// receives the adjusted request too, but is passed over when setAt is given, since its signature
// has no place for that value.
jobs::TJobThread* TMainForm::NewRestoreThread(const jobs::TRestoreRequest& request,
                                              const std::optional<std::string>& setAt) {
  jobs::TRestoreRequest withThreads = request;
  withThreads.Threads = FSettings.Threads;
  if (FRestoreStarter && !setAt) return FRestoreStarter(withThreads);
  return new jobs::TRestoreThread(withThreads, FSettings, setAt);
}

QString TMainForm::OpenedFilesFolder() {
  // Made once and then reused. A failed attempt is kept as well, so later calls return an empty
  // path without trying again.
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
  if (!FDialogs->OpenUrl(QUrl(address))) {
    FDialogs->ShowMessage(
        this, windowTitle(),
        QStringLiteral("No program on this computer could open %1.").arg(address));
  }
}

// Without a configured site the local help page is opened, and forum has no effect. The two
// failures get different messages: when the page exists but nothing can show it, the user is told
// where the file is.
void TMainForm::OpenHelp(bool forum) {
  const std::string site = jobs::RealWebSite(FSettings);
  if (site.empty()) {
    const QUrl help = HelpPageUrl();
    if (!help.isValid()) {
      FDialogs->ShowMessage(this, windowTitle(),
                            QStringLiteral("The help page could not be made."));
    } else if (!FDialogs->OpenUrl(help)) {
      FDialogs->ShowMessage(this, windowTitle(),
                            QStringLiteral("No program on this computer could show the help "
                                           "page. It is the file %1.")
                                .arg(help.toLocalFile()));
    }
    return;
  }
  // "forum" is joined on directly, so the site's address must already end with a slash.
  OpenAddress(QString::fromStdString(site) + (forum ? QStringLiteral("forum") : QString()));
}

void TMainForm::NotifyIfInactive(const QString& what, const jobs::TJobResult& result) {
  if (isActiveWindow()) return;
  // The job's name comes in lower case for use inside a sentence; here it starts the title, so
  // "backup" becomes "Backup".
  const QString job = what.left(1).toUpper() + what.mid(1);
  const QString title = result.Completed && result.Skipped.empty() ? QStringLiteral("%1 done")
                        : result.Completed ? QStringLiteral("%1 done, with problems")
                        : result.Cancelled ? QStringLiteral("%1 cancelled")
                                           : QStringLiteral("%1 failed");
  QString text = DescribeJob(what, result);
  // DescribeJob ends with a colon when items were skipped, because a list follows in the report. A
  // notification has no list, so the colon goes.
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  FDialogs->Notify(this, title.arg(job), text);
}

void TMainForm::RememberHistory(bool history) {
  FSettings.LastHistory = history;
  // Just this one field is changed in the stored settings; the copy in memory is not written out
  // whole, as it may be older than the file.
  jobs::TSettings stored = jobs::LoadSettings();
  stored.LastHistory = history;
  jobs::SaveSettings(stored);
}

// Leaving out predefined stores an empty list; it does not keep the earlier one.
void TMainForm::RememberBackupChoices(const std::vector<std::string>& folders, bool smallMode,
                                      const std::string& destination,
                                      const std::vector<bool>& predefined) {
  FSettings.LastFolders = folders;
  FSettings.LastSmallMode = smallMode;
  FSettings.LastDestination = destination;
  FSettings.LastPredefined = predefined;
  // Re-read first, so a value changed by hand since start-up is not overwritten.
  jobs::TSettings stored = jobs::LoadSettings();
  stored.LastFolders = folders;
  stored.LastSmallMode = smallMode;
  stored.LastDestination = destination;
  stored.LastPredefined = predefined;
  jobs::SaveSettings(stored);
}

void TMainForm::RememberLeaveOut(const jobs::TSettings& choices) {
  // One function copies the fields into both the memory and the file copy, so the two cannot drift
  // apart. These are the fields that TLeaveOutBox::SaveTo fills; anything else in choices is
  // ignored.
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

// Keys arrive here only when the focused child has not used them. With the matching button
// disabled, or on a page that is not a wizard, they go on to the base class.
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
  // With the window as context, the connection ends when the window does, and the handler runs in
  // its thread. The name and the guard are captured by value because the job ends long after this
  // method has returned.
  connect(thread, &jobs::TJobThread::JobDone, this, [this, guard, what](const jobs::TJobResult& r) {
    NotifyIfInactive(what, r);
    // Two cases count as gone: the frame was destroyed, which empties the guard, or it was
    // replaced and is still waiting for its deferred deletion. If it is still in view, the report
    // is left to it.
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
  // The question is asked only while a job runs. A refusal returns before the geometry is saved,
  // so only a close that goes ahead records it.
  if (frame && frame->JobRunning() && !frame->ConfirmCancel(true)) {
    event->ignore();
    return;
  }
  RememberGeometry();
  QWidget::closeEvent(event);
}

void TMainForm::RememberGeometry() {
  // For a maximised window this is the size it had before, so the next start does not take the
  // full screen as the ordinary size. The order x, y, width, height is the one the constructor
  // reads back by index.
  const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
  FSettings.WindowGeometry = {g.x(), g.y(), g.width(), g.height()};
  jobs::TSettings stored = jobs::LoadSettings();
  stored.WindowGeometry = FSettings.WindowGeometry;
  jobs::SaveSettings(stored);
}

QString VersionText() {
  return QStringLiteral("v" STASHWICK_VERSION) +
         (STASHWICK_BETA ? QStringLiteral(" Beta") : QString());
}

QString DescribeJob(const QString& what, const jobs::TJobResult& result) {
  const QString fatal = QString::fromUtf16(result.FatalMessage.data(),
                                           static_cast<qsizetype>(result.FatalMessage.size()));
  // After a cancel the job's own message is the whole text. In the failure case both parts go into
  // a single arg call, so a "%1" inside the message is not taken for a placeholder.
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
