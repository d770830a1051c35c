#include "ui/versions_dialog.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/frame.h"
#include "ui/job_status.h"
#include "ui/restore_button.h"

namespace ui {

QString RunTimeText(const std::string& started) {
  // "2026-12-16T10:00:00.000000000Z": the seconds are enough to tell runs apart.
  const QString text = QString::fromStdString(started);
  const QDateTime utc = QDateTime::fromString(text.left(19) + QLatin1Char('Z'), Qt::ISODate);
  if (!utc.isValid()) return text;
  return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

QString ModifiedText(int64_t ns) {
  int64_t seconds = ns / 1000000000;
  if (ns < 0 && ns % 1000000000 != 0) --seconds;
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

enum TColumn { kWhen, kSize, kModified, kRun };

}  // namespace

TVersionsDialog::TVersionsDialog(QWidget* parent, const QString& shown,
                                 std::vector<jobs::history::TVersionOfFile> versions,
                                 bool canGoBack)
    : QDialog(parent), FCanGoBack(canGoBack) {
  setObjectName(QStringLiteral("VersionsDialog"));
  setWindowTitle(QStringLiteral("Versions of %1").arg(shown));
  resize(600, 320);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(
      versions.empty() ? QStringLiteral("No version of %1 is in the backup set.").arg(shown)
                       : QStringLiteral("Versions of %1 kept in the backup set:").arg(shown),
      this);
  heading->setObjectName(QStringLiteral("VersionsHeading"));
  heading->setWordWrap(true);
  layout->addWidget(heading);
  List = new QTreeWidget(this);
  List->setObjectName(QStringLiteral("VersionsList"));
  List->setRootIsDecorated(false);
  List->setHeaderLabels({QStringLiteral("Backed up"), QStringLiteral("Size"),
                         QStringLiteral("Modified"), QStringLiteral("Run")});
  List->header()->setStretchLastSection(false);
  List->header()->setSectionResizeMode(kWhen, QHeaderView::Stretch);
  List->header()->resizeSection(kSize, 90);
  List->header()->resizeSection(kModified, 150);
  List->header()->resizeSection(kRun, 50);
  for (const auto& version : versions) {
    auto* row = new QTreeWidgetItem(List);
    row->setText(kWhen, RunTimeText(version.Started));
    row->setText(kSize, SizeText(static_cast<int64_t>(version.Version.Size)));
    row->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(kModified, ModifiedText(version.Version.MtimeNs));
    row->setText(kRun, QString::number(version.Run));
    row->setTextAlignment(kRun, Qt::AlignRight | Qt::AlignVCenter);
    row->setData(kWhen, Qt::UserRole, version.Run);
  }
  if (List->topLevelItemCount() > 0)
    List->setCurrentItem(List->topLevelItem(List->topLevelItemCount() - 1));
  layout->addWidget(List, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  const TRestoreButton restore = AddRestoreButton(*buttons, QStringLiteral("RestoreVersion"));
  RestoreButton = restore.Button;
  ToOriginal = restore.ToOriginal;
  ToFolder = restore.ToFolder;
  connect(ToOriginal, &QAction::triggered, this, [this] {
    if (ChosenRun() != 0) emit RestoreAsked(ChosenRun(), false);
  });
  connect(ToFolder, &QAction::triggered, this, [this] {
    if (ChosenRun() != 0) emit RestoreAsked(ChosenRun(), true);
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  SetRestoreEnabled(true);
}

uint32_t TVersionsDialog::ChosenRun() const {
  const QTreeWidgetItem* item = List->currentItem();
  return item ? item->data(kWhen, Qt::UserRole).toUInt() : 0;
}

void TVersionsDialog::ChooseRun(uint32_t run) {
  for (int i = 0; i < List->topLevelItemCount(); ++i) {
    if (List->topLevelItem(i)->data(kWhen, Qt::UserRole).toUInt() == run)
      List->setCurrentItem(List->topLevelItem(i));
  }
}

void TVersionsDialog::SetRestoreEnabled(bool enabled) {
  RestoreButton->setEnabled(enabled && List->topLevelItemCount() > 0);
  ToOriginal->setEnabled(FCanGoBack);
}

}  // namespace ui
