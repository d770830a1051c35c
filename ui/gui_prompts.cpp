/*
 * Answers the engine's questions with modal Qt dialogs. MessageBox and InputBox may be called from
 * a job thread: they convert the engine's strings, run the matching Show method on the thread that
 * owns this object, and block until it returns. The answer travels back through local variables
 * captured by reference. The Show methods hold the dialog code and must run on the UI thread.
 */
#include "ui/gui_prompts.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "platform/code_pages.h"
#include "platform/host_paths.h"

namespace ui {

using platform::TMsgButtons;
using platform::TMsgResult;

namespace {

QString FromU16(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs f on the thread that owns target and waits for it.
template <typename F>
void OnUiThread(QObject* target, F f) {
  // A blocking queued call to the caller's own thread would deadlock, so there f runs directly.
  if (QThread::currentThread() == target->thread()) {
    f();
  } else {
    // f refers to the caller's locals, which stay alive because the caller is blocked until f has
    // run. The target thread must be running its event loop and must not itself be waiting for the
    // caller.
    QMetaObject::invokeMethod(target, f, Qt::BlockingQueuedConnection);
  }
}

}  // namespace

TGuiPrompts::TGuiPrompts() = default;

TMsgResult TGuiPrompts::MessageBox(const std::u16string& text, TMsgButtons buttons) {
  TMsgResult result = TMsgResult::None;
  OnUiThread(
      this, [&] { result = ShowMessageBox(FromU16(platform::HostPathsInMessage(text)), buttons); });
  return result;
}

// value is both the text the box opens with and the place for the answer. It is converted back and
// overwritten only on OK, so a cancelled box leaves it untouched.
bool TGuiPrompts::InputBox(const std::u16string& caption, const std::u16string& prompt,
                           std::string& value) {
  bool ok = false;
  // Passwords are 8-bit ANSI text inside the engine.
  QString text = FromU16(platform::AnsiToUnicode(value));
  OnUiThread(this, [&] {
    ok = ShowInputBox(FromU16(platform::HostPathsInMessage(caption)), FromU16(prompt), text);
  });
  if (ok) {
    const std::u16string typed(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    value = platform::UnicodeToAnsi(typed);
  }
  return ok;
}

TMsgResult TGuiPrompts::ShowMessageBox(const QString& text, TMsgButtons buttons) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text);
  // Pairs each button with its answer in the order added, so the clicked button can be looked up
  // after exec.
  std::vector<std::pair<QPushButton*, TMsgResult>> map;
  auto add = [&](const char* caption, QMessageBox::ButtonRole role, TMsgResult r) {
    map.emplace_back(box.addButton(QString::fromLatin1(caption), role), r);
  };
  // Qt treats a sole RejectRole button as the escape button, so pressing Escape counts as Abort,
  // Skip or Cancel in the sets that have one. The Yes/No set has two NoRole buttons and no
  // RejectRole, so Qt finds no escape button there. Keep this in mind when changing a role.
  switch (buttons) {
    case TMsgButtons::YesNoNoToAllYesToAll:
      add("Yes", QMessageBox::YesRole, TMsgResult::Yes);
      add("No", QMessageBox::NoRole, TMsgResult::No);
      add("No to All", QMessageBox::NoRole, TMsgResult::NoToAll);
      add("Yes to All", QMessageBox::YesRole, TMsgResult::YesToAll);
      break;
    case TMsgButtons::AbortRetryIgnore:
      add("Abort", QMessageBox::RejectRole, TMsgResult::Abort);
      add("Retry", QMessageBox::AcceptRole, TMsgResult::Retry);
      add("Ignore", QMessageBox::AcceptRole, TMsgResult::Ignore);
      break;
    case TMsgButtons::AbortRetryIgnoreAll:
      add("Abort", QMessageBox::RejectRole, TMsgResult::Abort);
      add("Retry", QMessageBox::AcceptRole, TMsgResult::Retry);
      add("Ignore", QMessageBox::AcceptRole, TMsgResult::Ignore);
      add("Ignore All", QMessageBox::AcceptRole, TMsgResult::IgnoreAll);
      break;
    case TMsgButtons::AbortIgnore:
      add("Abort", QMessageBox::RejectRole, TMsgResult::Abort);
      add("Ignore", QMessageBox::AcceptRole, TMsgResult::Ignore);
      break;
    case TMsgButtons::SkipKeepDamaged:
      add("Skip", QMessageBox::RejectRole, TMsgResult::Ignore);
      add("Keep damaged copy", QMessageBox::AcceptRole, TMsgResult::KeepDamaged);
      // Skip was added first and so is front(); pressing Enter does not keep a damaged copy unless
      // the user moves to that button.
      box.setDefaultButton(map.front().first);
      break;
    case TMsgButtons::OkCancel:
      add("OK", QMessageBox::AcceptRole, TMsgResult::Ok);
      add("Cancel", QMessageBox::RejectRole, TMsgResult::Cancel);
      break;
  }
  box.exec();
  for (const auto& [button, result] : map) {
    if (box.clickedButton() == button) return result;
  }
  return TMsgResult::None;  // closed
}

bool TGuiPrompts::ShowInputBox(const QString& caption, const QString& prompt, QString& value) {
  bool ok = false;
  // A password is never shown in the clear.
  const QString typed = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                              QLineEdit::Password, value, &ok);
  if (ok) value = typed;
  return ok;
}

}  // namespace ui
