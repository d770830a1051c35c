/*
 * Builds the password box from widgets at fixed positions and turns what is typed into a strength
 * hint, a reason to hold the user back, or the password itself. The checkbox and both edits feed
 * one method, Update, which enables the fields, empties them while the choice is off and picks the
 * hint line. A caller should ask Problem() first, because Password() does not compare the two
 * fields.
 */
#include "ui/password_box.h"

#include "ui/frame.h"

namespace ui {

// Length decides first, and variety counts just from 12 to 15: 13 lowercase letters are one kind
// and score fair, 13 characters of letters and digits are at least two kinds and score good, and
// 16 of a single kind score good. Length is in UTF-16 units, so a character outside the basic
// plane counts twice.
QString StrengthHint(const QString& password) {
  if (password.isEmpty()) return {};
  int kinds = 0;
  bool lower = false, upper = false, digit = false, other = false;
  for (const QChar c : password) {
    lower |= c.isLower();
    upper |= c.isUpper();
    digit |= c.isDigit();
    other |= !c.isLetterOrNumber();
  }
  kinds = int{lower} + int{upper} + int{digit} + int{other};
  const qsizetype length = password.size();
  if (length < 8) return QStringLiteral("Strength: weak. Short passwords are guessed quickly.");
  if (length < 12 || (length < 16 && kinds < 2)) {
    return QStringLiteral("Strength: fair. A few more characters or words make it much harder.");
  }
  return QStringLiteral("Strength: good.");
}

TPasswordBox::TPasswordBox(QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("PasswordBox"));
  setTitle(QStringLiteral(" Password "));
  Protect = new QCheckBox(QStringLiteral("Protect the backup with a password"), this);
  Protect->setObjectName(QStringLiteral("ProtectWithPassword"));
  Protect->setGeometry(12, 20, 440, 18);
  ApplyRadioLook(Protect);
  auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
  passwordLabel->setGeometry(12, 46, 70, 21);
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
  PasswordEdit->setGeometry(82, 46, 140, 21);
  auto* repeatLabel = new QLabel(QStringLiteral("Repeat:"), this);
  repeatLabel->setGeometry(238, 46, 60, 21);
  RepeatEdit = new QLineEdit(this);
  RepeatEdit->setObjectName(QStringLiteral("RepeatEdit"));
  RepeatEdit->setGeometry(300, 46, 150, 21);
  for (QLineEdit* edit : {PasswordEdit, RepeatEdit}) {
    edit->setEchoMode(QLineEdit::Password);
    // Comes after setEchoMode, which sets this attribute itself and could turn input methods back
    // on.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(edit, &QLineEdit::textChanged, this, &TPasswordBox::Update);
  }
  StrengthLabel = new QLabel(this);
  StrengthLabel->setObjectName(QStringLiteral("StrengthLabel"));
  StrengthLabel->setGeometry(12, 72, 440, 15);
  NoteLabel = new QLabel(
      QStringLiteral("The files' contents are encrypted (AES-256), but their names and sizes stay "
                     "readable in the backup file. Nobody can recover a lost password: keep it "
                     "somewhere safe."),
      this);
  NoteLabel->setObjectName(QStringLiteral("PasswordNote"));
  NoteLabel->setWordWrap(true);
  NoteLabel->setGeometry(12, 90, 440, 44);
  connect(Protect, &QCheckBox::toggled, this, &TPasswordBox::Update);
  // No signal has fired yet, so this call puts the fields into their starting state.
  Update();
}

std::string TPasswordBox::Password() const {
  if (!Wanted()) return {};
  return PasswordEdit->text().toStdString();
}

QString TPasswordBox::Problem() const {
  if (!Wanted()) return {};
  // Tested before the comparison, because two empty fields are equal and would pass it.
  if (PasswordEdit->text().isEmpty()) {
    return QStringLiteral(
        "Type the password twice, or switch off \"Protect the backup with a "
        "password\".");
  }
  if (PasswordEdit->text() != RepeatEdit->text()) {
    return QStringLiteral("The two passwords are not the same. Type the password twice.");
  }
  return {};
}

// Clearing a field that holds text emits textChanged and re-enters this method. The recursion ends
// because clearing an empty field emits nothing.
void TPasswordBox::Update() {
  const bool on = Wanted();
  if (!on) {
    // Nothing typed stays in memory while the choice is off.
    PasswordEdit->clear();
    RepeatEdit->clear();
  }
  PasswordEdit->setEnabled(on);
  RepeatEdit->setEnabled(on);
  QString hint = StrengthHint(PasswordEdit->text());
  // The mismatch hint waits until the repeat field has text, so the strength shows while the first
  // field is being typed.
  if (on && !RepeatEdit->text().isEmpty() && RepeatEdit->text() != PasswordEdit->text()) {
    hint = QStringLiteral("The two passwords are not the same yet.");
  }
  StrengthLabel->setText(hint);
}

}  // namespace ui
