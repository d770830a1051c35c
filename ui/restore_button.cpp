/*
 * Adds a button whose menu offers two targets and hands back the pointers, so that the caller can
 * connect the actions; Qt's parent objects own the widgets.
 */
#include "ui/restore_button.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>

namespace ui {

TRestoreButton AddRestoreButton(QDialogButtonBox& buttons, const QString& objectName) {
  TRestoreButton made;
  made.Button = buttons.addButton(QStringLiteral("Restore"), QDialogButtonBox::ActionRole);
  made.Button->setObjectName(objectName);
  // setMenu does not take ownership, so the button is made the menu's parent here.
  auto* menu = new QMenu(made.Button);
  made.ToOriginal = menu->addAction(QStringLiteral("To its original place"));
  made.ToOriginal->setObjectName(QStringLiteral("ToOriginal"));
  made.ToFolder = menu->addAction(QStringLiteral("To a folder..."));
  made.ToFolder->setObjectName(QStringLiteral("ToFolder"));
  made.Button->setMenu(menu);
  return made;
}

}  // namespace ui
