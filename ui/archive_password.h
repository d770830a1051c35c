// Settles a backup file's password once before the desktop program reads its files: none
// when nothing in it is encrypted, the settings' restore password when it fits, else asked
// (without echo) until it is right or the user gives up, saying plainly when it was wrong.
// UI thread only.
#pragma once

#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace ui {

class TDialogs;

// The password to read archive (engine form) with, empty when none is needed; nullopt when
// the user cancelled.
std::optional<std::string> SettleArchivePassword(QWidget* parent, TDialogs& dialogs,
                                                 const QString& title,
                                                 const std::u16string& archive,
                                                 const std::string& fallback);

}  // namespace ui
