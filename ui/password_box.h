// TPasswordBox: the backup wizard's "Protect the backup with a password" choice: the password
// twice, a plain strength hint, and the honest note that names stay readable and that a lost
// password cannot be recovered. Typed accessors; the password leaves it only through
// Password(), is never stored and is cleared when the box is switched off. UI thread only.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

namespace ui {

class TPasswordBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TPasswordBox(QWidget* parent);

  bool Wanted() const { return Protect->isChecked(); }
  // The password to encrypt with (UTF-8 bytes); empty when the box is off.
  std::string Password() const;
  // Why the choice cannot be used yet ("Type the password twice..."); empty when it can.
  QString Problem() const;

  QCheckBox* Protect = nullptr;
  QLineEdit* PasswordEdit = nullptr;
  QLineEdit* RepeatEdit = nullptr;
  QLabel* StrengthLabel = nullptr;
  QLabel* NoteLabel = nullptr;

 private:
  void Update();
};

// A plain word on how hard a password is to guess, with what would make it harder; empty for
// an empty password.
QString StrengthHint(const QString& password);

}  // namespace ui
