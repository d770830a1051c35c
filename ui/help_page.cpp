/*
 * Finds a help page that the desktop can open as a local file. An installed copy wins; otherwise
 * the page compiled into the program is written out anew on each call.
 */
#include "ui/help_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

// The resources live in a static library: they are registered by hand before use.
static void InitResources() {
  // Q_INIT_RESOURCE does not work inside a namespace, hence this function outside ui.
  Q_INIT_RESOURCE(ui);
}

namespace ui {

QUrl HelpPageUrl() {
  const QString installed = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("../share/stashwick/help.html"));
  if (QFile::exists(installed)) return QUrl::fromLocalFile(QDir::cleanPath(installed));

  InitResources();
  QFile builtIn(QStringLiteral(":/stashwick/help.html"));
  if (!builtIn.open(QIODevice::ReadOnly)) return {};
  const QByteArray page = builtIn.readAll();
  QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(QStringLiteral("help.html"));
  // QSaveFile replaces the target only at commit, so a failed write leaves an earlier help.html
  // whole.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit()) {
    return {};
  }
  return QUrl::fromLocalFile(path);
}

}  // namespace ui
