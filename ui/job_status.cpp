/*
 * Shows a job's progress and then its result in the same panel. Both sets of widgets are made once
 * in the constructor and overlap; Reset shows the progress set, and ShowResult swaps in the
 * headline, details and lists. FResultShown records which state holds, and Layout and ShowAction
 * depend on it. Whether a list widget is hidden also records whether that list is empty, and the
 * text for Copy and Save is built from the widgets themselves.
 */
#include "ui/job_status.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

QLabel* WhiteLabel(QWidget* parent, int left, int top, int width, int height) {
  auto* label = new QLabel(parent);
  label->setStyleSheet(QStringLiteral("color: white"));
  label->setGeometry(left, top, width, height);
  return label;
}

}  // namespace

// Units are powers of 1024 with one decimal, so 1536 gives "1.5 KiB". The C locale keeps the
// decimal point the same on every desktop.
QString SizeText(int64_t bytes) {
  return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Precision falls as the time grows: 8.24 gives "8.2 s", 65 gives "1 min 05 s", and 3725 gives "1
// h 02 min" with the seconds dropped.
QString DurationText(double seconds) {
  if (seconds < 10) return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
  // Rounding comes before the unit is chosen, so 59.6 becomes "1 min 00 s" and not "60 s".
  const long s = std::lround(seconds);
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600)
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

// Cutting in the middle keeps both the start of a path and its file name readable.
QString MiddleElided(const QString& text, const QFont& font, int width) {
  return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

TJobStatus::TJobStatus(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("JobStatusPanel"));
  resize(470, 168);  // what is left of the window's content area below the bar
  FPercent = new QProgressBar(this);
  FPercent->setObjectName(QStringLiteral("JobPercent"));
  FPercent->setGeometry(17, 0, 430, 17);
  FPercent->setRange(0, 100);
  FPercent->setTextVisible(false);
  FFigures = WhiteLabel(this, 17, 24, 440, 34);
  FFigures->setObjectName(QStringLiteral("JobFigures"));
  FFile = WhiteLabel(this, 17, 60, 440, 17);
  FFile->setObjectName(QStringLiteral("JobFile"));

  FIcon = new QLabel(this);
  FIcon->setGeometry(1, 0, 32, 32);
  FHeadline = WhiteLabel(this, 42, 0, 420, 32);
  FHeadline->setObjectName(QStringLiteral("ResultHeadline"));
  QFont bold = FHeadline->font();
  bold.setBold(true);
  FHeadline->setFont(bold);
  FHeadline->setWordWrap(true);
  FDetails = WhiteLabel(this, 42, 32, 420, 48);
  FDetails->setObjectName(QStringLiteral("ResultDetails"));
  FDetails->setWordWrap(true);
  FDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FProblems = new QPlainTextEdit(this);
  FProblems->setObjectName(QStringLiteral("ResultProblems"));
  FProblems->setReadOnly(true);
  FProblems->setLineWrapMode(QPlainTextEdit::NoWrap);
  FProblems->setGeometry(1, 84, 465, 80);
  FListing = new QPlainTextEdit(this);
  FListing->setObjectName(QStringLiteral("ResultListing"));
  FListing->setReadOnly(true);
  FListing->setLineWrapMode(QPlainTextEdit::NoWrap);
  FListing->setGeometry(1, 84, 465, 80);
  FProblems->setAccessibleName(QStringLiteral("Items not handled"));
  FListing->setAccessibleName(QStringLiteral("What was done"));
  FCopy = new QPushButton(QStringLiteral("Copy"), this);
  FCopy->setObjectName(QStringLiteral("ResultCopy"));
  FCopy->setToolTip(QStringLiteral("Copy the result and its lists"));
  FSave = new QPushButton(QStringLiteral("Save..."), this);
  FSave->setObjectName(QStringLiteral("ResultSave"));
  FSave->setToolTip(QStringLiteral("Save the result and its lists as a text file"));
  FAction = new QPushButton(this);
  FAction->setObjectName(QStringLiteral("ResultAction"));
  // Connected once for the panel's life; the click runs whatever FAct holds at that moment, so
  // ShowAction only has to replace FAct.
  connect(FAction, &QPushButton::clicked, this, [this] {
    if (FAct) FAct();
  });
  connect(FCopy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(ResultText()); });
  connect(FSave, &QPushButton::clicked, this, [this] { emit SaveRequested(ResultText()); });
  // The widgets so far have no agreed state; Reset leaves just the progress set showing.
  Reset();
}

namespace {

// What a result line is about: the first quoted path, else what follows "Kind: ".
QString PathOf(const QString& line) {
  const qsizetype open = line.indexOf(QLatin1Char('"'));
  const qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
  if (close > open) return line.mid(open + 1, close - open - 1);
  const qsizetype colon = line.indexOf(QStringLiteral(": "));
  return colon < 0 ? line : line.mid(colon + 2);
}

// The kind of a listing line ("Restored", "Kept, newer on disk"); empty for a problem.
QString KindOf(const QString& line) {
  const qsizetype colon = line.indexOf(QStringLiteral(": "));
  // A line that opens with a quoted path has no kind, even though ": " may follow the path.
  return colon < 0 || line.startsWith(QLatin1Char('"')) ? QString() : line.left(colon);
}

// Sorts by path, and with byKind first groups lines by kind in the order the kinds first appear.
// "Restored: b", "Kept: c", "Restored: a" becomes "Restored: a", "Restored: b", "Kept: c". Without
// byKind the kinds are all empty and only the path counts.
QStringList SortedByPath(QStringList lines, bool byKind) {
  QStringList kinds;
  // The kinds are gathered before sorting, because their order comes from the unsorted lines.
  for (const QString& line : lines) {
    const QString kind = byKind ? KindOf(line) : QString();
    if (!kinds.contains(kind)) kinds << kind;
  }
  std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
    const qsizetype ka = kinds.indexOf(byKind ? KindOf(a) : QString());
    const qsizetype kb = kinds.indexOf(byKind ? KindOf(b) : QString());
    if (ka != kb) return ka < kb;
    return PathOf(a) < PathOf(b);
  });
  return lines;
}

}  // namespace

QString TJobStatus::ResultText() const {
  QStringList parts{FHeadline->text(), FDetails->text()};
  // isHidden is the list's own state; isVisible would also be false whenever the panel or its
  // window is not showing. The empty string puts a blank line before the list.
  if (!FProblems->isHidden()) parts << QString() << FProblems->toPlainText();
  if (!FListing->isHidden()) parts << QString() << FListing->toPlainText();
  return parts.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TJobStatus::Reset() {
  FResultShown = false;
  for (QWidget* w : {static_cast<QWidget*>(FIcon), static_cast<QWidget*>(FHeadline),
                     static_cast<QWidget*>(FDetails), static_cast<QWidget*>(FProblems),
                     static_cast<QWidget*>(FListing), static_cast<QWidget*>(FCopy),
                     static_cast<QWidget*>(FSave), static_cast<QWidget*>(FAction)}) {
    w->hide();
  }
  // Dropping the callback releases what it captured, and the next job cannot run the last one's
  // action.
  FAct = nullptr;
  FPercent->setRange(0, 100);
  FPercent->setValue(0);
  FFigures->clear();
  FFile->clear();
  for (QWidget* w : {static_cast<QWidget*>(FPercent), static_cast<QWidget*>(FFigures),
                     static_cast<QWidget*>(FFile)}) {
    w->show();
  }
}

void TJobStatus::ShowProgress(const jobs::TJobProgress& p, double elapsed) {
  if (p.Counting) {
    FPercent->setRange(0, 0);  // busy until the work is known
    FFigures->setText(QStringLiteral("Counting the files..."));
    FFile->clear();
    return;
  }
  // Ends the busy display that a range of 0 to 0 gives while files are counted.
  FPercent->setRange(0, 100);
  // The cast cuts off decimals, so 99.9 shows as 99 and 100 appears only when the job reports it.
  // The text below reads the value back from the bar, so the two agree.
  FPercent->setValue(static_cast<int>(std::clamp(p.Percent, 0.0, 100.0)));
  QString figures = QStringLiteral("%1% done: %2 of %3 files, %4 of %5")
                        .arg(FPercent->value())
                        .arg(p.FilesDone)
                        .arg(p.FilesTotal)
                        .arg(SizeText(p.BytesDone), SizeText(p.BytesTotal));
  // The average since the start: 10 MiB in 4 seconds gives "2.5 MiB/s". With no time elapsed or no
  // bytes done, neither rate nor remaining time is shown.
  const double rate = elapsed > 0 ? static_cast<double>(p.BytesDone) / elapsed : 0;
  if (rate > 0) {
    figures += QStringLiteral("\n%1/s").arg(SizeText(static_cast<int64_t>(rate)));
    // A negative estimate is left out of the text.
    if (const double left = jobs::SecondsLeft(p, elapsed); left >= 0)
      figures += QStringLiteral(", about %1 left").arg(DurationText(left));
  }
  FFigures->setText(figures);
  const QString file = QString::fromStdU16String(p.CurrentFile);
  FFile->setText(MiddleElided(file, FFile->font(), FFile->width()));
  // The label may hold a shortened path; the tooltip gives the whole one.
  FFile->setToolTip(file);
}

// Swaps the progress widgets for the result. It does not touch the action button, which ShowAction
// has to offer afterwards.
void TJobStatus::ShowResult(TOutcome outcome, const QString& headline, const QStringList& lines,
                            const QStringList& problems, const QStringList& listing) {
  FOutcome = outcome;
  FPercent->hide();
  FFigures->hide();
  FFile->hide();
  // Cancelled and done with problems share the warning icon.
  const QStyle::StandardPixmap icon = outcome == TOutcome::Done ? QStyle::SP_MessageBoxInformation
                                      : outcome == TOutcome::Failed ? QStyle::SP_MessageBoxCritical
                                                                    : QStyle::SP_MessageBoxWarning;
  FIcon->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
  FIconKind = icon;
  FHeadline->setText(headline);
  FDetails->setText(lines.join(QLatin1Char('\n')));
  FProblems->setPlainText(SortedByPath(problems, false).join(QLatin1Char('\n')));
  FIcon->show();
  FHeadline->show();
  FDetails->show();
  FProblems->setVisible(!problems.isEmpty());
  FListing->setPlainText(SortedByPath(listing, true).join(QLatin1Char('\n')));
  FListing->setVisible(!listing.isEmpty());
  FCopy->show();
  FSave->show();
  // Has to be set before Layout, which otherwise returns before placing the buttons and lists.
  FResultShown = true;
  Layout();
}

// An empty text hides the button. Called before a result is shown, it keeps the callback but
// leaves the button hidden, and ShowResult does not bring it up later.
void TJobStatus::ShowAction(const QString& text, std::function<void()> act) {
  FAct = std::move(act);
  FAction->setText(text);
  FAction->setVisible(!text.isEmpty() && FResultShown);
  Layout();
}

void TJobStatus::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// Runs on each resize and whenever a result or action changes what is showing. The upper part
// holds for both states; the rest measures the result texts and applies only once there is a
// result.
void TJobStatus::Layout() {
  // Everything as wide as the panel; the lists take the height there is.
  const int w = width();
  FPercent->setGeometry(17, 0, w - 40, 17);
  FFigures->setGeometry(17, 24, w - 30, 34);
  FFile->setGeometry(17, 60, w - 30, 17);
  FHeadline->setGeometry(42, 0, w - 50, 32);
  FDetails->setGeometry(42, 32, w - 50, FDetails->height());
  if (!FResultShown) return;
  // The buttons sit at the bottom right; the figures take the lines they need (up to six);
  // the lists share what is left, the problems above what was done.
  const int buttonsTop = height() - 24;
  FSave->setGeometry(w - 4 - 80, buttonsTop, 80, 23);
  FCopy->setGeometry(w - 4 - 80 - 6 - 80, buttonsTop, 80, 23);
  FAction->setGeometry(1, buttonsTop, std::max(FAction->sizeHint().width() + 16, 120), 23);
  // The height depends on how the text wraps, so the label's new width is set above before it is
  // measured here.
  const int details = std::clamp(FDetails->heightForWidth(FDetails->width()), 48, 96);
  FDetails->resize(FDetails->width(), details);
  const int top = 32 + details + 4;
  const int room = buttonsTop - 4 - top;
  const bool both = !FProblems->isHidden() && !FListing->isHidden();
  // In a panel 470 by 168 with 48 of details, the lists start at 84 and have 56 of room. One list
  // takes it all; two take 26 each with 4 between them, the second starting at 114.
  const int each = both ? (room - 4) / 2 : room;
  FProblems->setGeometry(1, top, w - 5, each);
  FListing->setGeometry(1, both ? top + each + 4 : top, w - 5, each);
}

QStringList TJobStatus::Problems() const {
  // A hidden list means no items. Splitting its empty text would instead return one empty string.
  if (FProblems->isHidden()) return {};
  return FProblems->toPlainText().split(QLatin1Char('\n'));
}

QStringList TJobStatus::Listing() const {
  if (FListing->isHidden()) return {};
  return FListing->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace ui
