/*
 * Builds the controls that exclude things from a backup and turns their state into rules for a job
 * or into settings. The list widget is itself the store of patterns: adding, removing and loading
 * change its items directly, and both Rules() and SaveTo() read them through Patterns(). Rules()
 * converts to masks and bytes, while SaveTo() keeps the typed text and the MiB figure, so
 * LoadFrom() can fill the box again.
 */
#include "ui/leave_out_box.h"

#include <QKeyEvent>
#include <QLabel>

#include "jobs/pattern_mask.h"
#include "ui/frame.h"

namespace ui {

TLeaveOutBox::TLeaveOutBox(QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("LeaveOutBox"));
  setTitle(QStringLiteral(" Leave out "));
  PatternEdit = new QLineEdit(this);
  PatternEdit->setObjectName(QStringLiteral("PatternEdit"));
  PatternEdit->setPlaceholderText(QStringLiteral("*.tmp or /home/ann/Videos/"));
  PatternEdit->setGeometry(12, 17, 176, 21);
  AddButton = new QPushButton(QStringLiteral("Add"), this);
  AddButton->setObjectName(QStringLiteral("AddPattern"));
  AddButton->setGeometry(192, 17, 54, 21);
  RemoveButton = new QPushButton(QStringLiteral("Remove"), this);
  RemoveButton->setObjectName(QStringLiteral("RemovePattern"));
  RemoveButton->setGeometry(250, 17, 60, 21);
  PatternList = new QListWidget(this);
  PatternList->setObjectName(QStringLiteral("PatternList"));
  PatternList->setGeometry(12, 42, 298, 48);
  // Several rows can be selected together, and RemoveClick deletes them in one go.
  PatternList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(AddButton, &QPushButton::clicked, this, &TLeaveOutBox::AddClick);
  // Enter in the pattern box adds the pattern; it must not also go on to the next page.
  PatternEdit->installEventFilter(this);
  connect(RemoveButton, &QPushButton::clicked, this, &TLeaveOutBox::RemoveClick);

  Caches = new QCheckBox(QStringLiteral("Caches"), this);
  Caches->setObjectName(QStringLiteral("LeaveOutCaches"));
  Caches->setToolTip(
      QStringLiteral("Folders marked with a CACHEDIR.TAG file, and ~/.cache: programs make "
                     "their contents again."));
  Caches->setGeometry(322, 17, 130, 18);
  OtherFileSystems = new QCheckBox(QStringLiteral("Other file systems"), this);
  OtherFileSystems->setObjectName(QStringLiteral("LeaveOutOtherFileSystems"));
  OtherFileSystems->setToolTip(
      QStringLiteral("Folders where another drive or file system is mounted below a chosen "
                     "folder."));
  OtherFileSystems->setGeometry(322, 35, 135, 18);
  LargerThan = new QCheckBox(QStringLiteral("Files larger than"), this);
  LargerThan->setObjectName(QStringLiteral("LeaveOutLargerThan"));
  LargerThan->setGeometry(322, 53, 135, 18);
  LargerThanMiB = new QSpinBox(this);
  LargerThanMiB->setObjectName(QStringLiteral("LargerThanMiB"));
  // The range starts at 1, which leaves 0 free to mean "no limit" in the settings. The top value
  // is 2^40 bytes, so the size in bytes needs 64 bits.
  LargerThanMiB->setRange(1, 1048576);
  LargerThanMiB->setValue(1024);
  LargerThanMiB->setSuffix(QStringLiteral(" MiB"));
  // Tall and wide enough for the style's arrow buttons beside "1048576 MiB".
  LargerThanMiB->setGeometry(340, 70, 112, 24);
  // Matches the unticked box at the start; from then on the toggled signal keeps the two in step,
  // also when LoadFrom changes the tick.
  LargerThanMiB->setEnabled(false);
  connect(LargerThan, &QCheckBox::toggled, LargerThanMiB, &QSpinBox::setEnabled);
  for (QCheckBox* box : {Caches, OtherFileSystems, LargerThan}) ApplyRadioLook(box);
}

// Sees key presses before the pattern box does. Returning true ends the event here, so it never
// climbs to the window, whose own Enter handling would press the wizard's second button.
bool TLeaveOutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PatternEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      AddClick();
      return true;
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

// Reached from the button and from Enter alike. Blank text changes nothing.
void TLeaveOutBox::AddClick() {
  const QString pattern = PatternEdit->text().trimmed();
  if (pattern.isEmpty()) return;
  // Whole text and case must match, so "*.tmp" and "*.TMP" can both be listed, but a second
  // "*.tmp" is dropped. The box is cleared in either case.
  if (PatternList->findItems(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
    PatternList->addItem(pattern);
  }
  PatternEdit->clear();
}

void TLeaveOutBox::RemoveClick() {
  // Deleting an item also takes it out of its list widget, and selectedItems() returns a separate
  // list, so the loop is not disturbed.
  qDeleteAll(PatternList->selectedItems());
}

QStringList TLeaveOutBox::Patterns() const {
  QStringList patterns;
  for (int i = 0; i < PatternList->count(); ++i) patterns << PatternList->item(i)->text();
  return patterns;
}

jobs::TLeaveOutRules TLeaveOutBox::Rules() const {
  jobs::TLeaveOutRules rules;
  for (const QString& pattern : Patterns()) {
    rules.Patterns.push_back(jobs::PatternMask(pattern.toStdString()));
  }
  rules.Caches = Caches->isChecked();
  // The box names what to exclude, the rule what to stay within: ticked means one file system
  // only.
  rules.OneFileSystem = OtherFileSystems->isChecked();
  // Widened before multiplying: 2048 MiB is 2147483648 bytes, one more than a 32-bit int holds.
  // Unticked, the field keeps its default.
  if (LargerThan->isChecked()) rules.LargerThan = int64_t{LargerThanMiB->value()} * 1048576;
  return rules;
}

}  // namespace ui

namespace ui {

void TLeaveOutBox::SaveTo(jobs::TSettings& settings) const {
  settings.LastLeaveOut.clear();
  for (const QString& pattern : Patterns()) settings.LastLeaveOut.push_back(pattern.toStdString());
  settings.LastLeaveOutCaches = Caches->isChecked();
  settings.LastLeaveOutOtherFileSystems = OtherFileSystems->isChecked();
  // 0 records that the limit is off; the number in the disabled spin box is then not kept.
  settings.LastLeaveOutLargerThanMiB = LargerThan->isChecked() ? LargerThanMiB->value() : 0;
}

void TLeaveOutBox::LoadFrom(const jobs::TSettings& settings) {
  // Loading replaces the list rather than adding to it. Stored patterns go in as they are, without
  // AddClick's trimming and duplicate check.
  PatternList->clear();
  for (const std::string& pattern : settings.LastLeaveOut) {
    PatternList->addItem(QString::fromStdString(pattern));
  }
  Caches->setChecked(settings.LastLeaveOutCaches);
  OtherFileSystems->setChecked(settings.LastLeaveOutOtherFileSystems);
  LargerThan->setChecked(settings.LastLeaveOutLargerThanMiB > 0);
  // For 0 the spin box keeps its present number, because its range would turn 0 into 1.
  if (settings.LastLeaveOutLargerThanMiB > 0)
    LargerThanMiB->setValue(settings.LastLeaveOutLargerThanMiB);
}

}  // namespace ui
