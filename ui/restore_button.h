// The "Restore" button of the dialogs that show backed-up files, with its two choices.
#pragma once

#include <QString>

class QAction;
class QDialogButtonBox;
class QPushButton;

namespace ui {

struct TRestoreButton {
  QPushButton* Button = nullptr;
  QAction* ToOriginal = nullptr;  // "To its original place"
  QAction* ToFolder = nullptr;    // "To a folder..."
};

// Adds the button to buttons, named objectName for tests.
TRestoreButton AddRestoreButton(QDialogButtonBox& buttons, const QString& objectName);

}  // namespace ui
