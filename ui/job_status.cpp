#include "ui/job_status.h"

#include <QApplication>
#include <QFontMetrics>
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

QString SizeText(int64_t bytes) {
  return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

QString DurationText(double seconds) {
  if (seconds < 10) return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
  const long s = std::lround(seconds);
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600)
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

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
  Reset();
}

void TJobStatus::Reset() {
  for (QWidget* w : {static_cast<QWidget*>(FIcon), static_cast<QWidget*>(FHeadline),
                     static_cast<QWidget*>(FDetails), static_cast<QWidget*>(FProblems),
                     static_cast<QWidget*>(FListing)}) {
    w->hide();
  }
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
  FPercent->setRange(0, 100);
  FPercent->setValue(static_cast<int>(std::clamp(p.Percent, 0.0, 100.0)));
  QString figures = QStringLiteral("%1% done: %2 of %3 files, %4 of %5")
                        .arg(FPercent->value())
                        .arg(p.FilesDone)
                        .arg(p.FilesTotal)
                        .arg(SizeText(p.BytesDone), SizeText(p.BytesTotal));
  const double rate = elapsed > 0 ? static_cast<double>(p.BytesDone) / elapsed : 0;
  if (rate > 0) {
    figures += QStringLiteral("\n%1/s").arg(SizeText(static_cast<int64_t>(rate)));
    if (p.BytesTotal > p.BytesDone && elapsed >= 1) {
      figures += QStringLiteral(", about %1 left")
                     .arg(DurationText(static_cast<double>(p.BytesTotal - p.BytesDone) / rate));
    }
  }
  FFigures->setText(figures);
  const QString file = QString::fromStdU16String(p.CurrentFile);
  FFile->setText(MiddleElided(file, FFile->font(), FFile->width()));
  FFile->setToolTip(file);
}

void TJobStatus::ShowResult(TOutcome outcome, const QString& headline, const QStringList& lines,
                            const QStringList& problems, const QStringList& listing) {
  FOutcome = outcome;
  FPercent->hide();
  FFigures->hide();
  FFile->hide();
  const QStyle::StandardPixmap icon = outcome == TOutcome::Done ? QStyle::SP_MessageBoxInformation
                                      : outcome == TOutcome::Failed ? QStyle::SP_MessageBoxCritical
                                                                    : QStyle::SP_MessageBoxWarning;
  FIcon->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
  FIconKind = icon;
  FHeadline->setText(headline);
  FDetails->setText(lines.join(QLatin1Char('\n')));
  FProblems->setPlainText(problems.join(QLatin1Char('\n')));
  FIcon->show();
  FHeadline->show();
  FDetails->show();
  FProblems->setVisible(!problems.isEmpty());
  FListing->setPlainText(listing.join(QLatin1Char('\n')));
  FListing->setVisible(!listing.isEmpty());
  // The figures take the lines they need (up to four); the lists share what is left, the
  // problems above what was done.
  const int details = std::clamp(FDetails->heightForWidth(FDetails->width()), 48, 64);
  FDetails->resize(FDetails->width(), details);
  const int top = 32 + details + 4;
  const int room = height() - 4 - top;
  const bool both = !problems.isEmpty() && !listing.isEmpty();
  const int each = both ? (room - 4) / 2 : room;
  FProblems->setGeometry(1, top, 465, each);
  FListing->setGeometry(1, both ? top + each + 4 : top, 465, each);
}

QStringList TJobStatus::Problems() const {
  if (FProblems->isHidden()) return {};
  return FProblems->toPlainText().split(QLatin1Char('\n'));
}

QStringList TJobStatus::Listing() const {
  if (FListing->isHidden()) return {};
  return FListing->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace ui
