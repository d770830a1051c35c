// TJobStatus: the part of a wizard's job page under the animated bar. While the job runs it
// shows the whole job's progress (percent of bytes, files done of total, the current file
// shortened in the middle, throughput and time left); when the job has ended it shows the
// result: an icon and a headline for how it ended, the figures, and every problem in one
// read-only list, the lists sorted by path, with Copy and Save buttons for the whole result.
// Display only: the job frame feeds it. UI thread only.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <functional>

#include "jobs/job_types.h"

namespace ui {

class TJobStatus : public QWidget {
  Q_OBJECT
 public:
  enum class TOutcome { Done, DoneWithProblems, Cancelled, Failed };

  explicit TJobStatus(QWidget* parent);

  // Back to an empty running display (a job starts, perhaps again after a failed one).
  void Reset();
  // The running display; elapsed: seconds since the job started.
  void ShowProgress(const jobs::TJobProgress& progress, double elapsed);
  // The result display: headline beside the outcome's icon, then lines of figures, then the
  // problems and the listing of what was done (each hidden when empty; they share the room),
  // each sorted by the path it names (lines of one kind kept together, in the given order).
  void ShowResult(TOutcome outcome, const QString& headline, const QStringList& lines,
                  const QStringList& problems, const QStringList& listing = {});

  TOutcome Outcome() const { return FOutcome; }
  // The icon shown beside the headline: information, warning or (failure) critical.
  QStyle::StandardPixmap Icon() const { return FIconKind; }
  QString Headline() const { return FHeadline->text(); }
  QString Details() const { return FDetails->text(); }
  QStringList Problems() const;
  QStringList Listing() const;
  int Percent() const { return FPercent->value(); }
  QString ProgressText() const { return FFigures->text() + QLatin1Char('\n') + FFile->text(); }
  // The result's text as Copy and Save give it: headline, figures, then both lists.
  QString ResultText() const;
  // A button for what can still be done with the result (bottom left, beside Copy and
  // Save), running act when pressed; an empty text hides it. Reset hides it too.
  void ShowAction(const QString& text, std::function<void()> act);
  QPushButton* ActionButton() const { return FAction; }

 signals:
  // Save was pressed: the front end asks where and writes text there.
  void SaveRequested(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Fits every part to the panel's size.
  void Layout();

  bool FResultShown = false;
  QProgressBar* FPercent;
  QLabel* FFigures;  // files, bytes, throughput, time left
  QLabel* FFile;     // the current file
  QLabel* FIcon;
  QLabel* FHeadline;
  QLabel* FDetails;
  QPlainTextEdit* FProblems;
  QPlainTextEdit* FListing;
  QPushButton* FCopy;
  QPushButton* FSave;
  QPushButton* FAction;
  std::function<void()> FAct;
  TOutcome FOutcome = TOutcome::Done;
  QStyle::StandardPixmap FIconKind = QStyle::SP_MessageBoxInformation;
};

// "1.5 MiB" and the like.
QString SizeText(int64_t bytes);
// "0.4 s", "12 s", "3 min 05 s".
QString DurationText(double seconds);
// text cut to fit width pixels in font, with "..." in the middle.
QString MiddleElided(const QString& text, const QFont& font, int width);

}  // namespace ui
