#include "ui/archive_password.h"

#include "jobs/password_check.h"
#include "platform/host_paths.h"
#include "ui/dialogs.h"

namespace ui {

std::optional<std::string> SettleArchivePassword(QWidget* parent, TDialogs& dialogs,
                                                 const QString& title,
                                                 const std::u16string& archive,
                                                 const std::string& fallback) {
  using jobs::TPasswordFit;
  // Nothing to ask for, or a disk that failed to read: the run goes on and names what fails.
  if (const TPasswordFit fit = jobs::CheckArchivePassword(archive, {});
      fit == TPasswordFit::NotNeeded || fit == TPasswordFit::Unreadable)
    return std::string();
  if (!fallback.empty() && jobs::CheckArchivePassword(archive, fallback) == TPasswordFit::Accepted)
    return fallback;
  const QString shown = QString::fromStdU16String(platform::ShownPath(archive));
  for (;;) {
    const std::optional<QString> typed = dialogs.AskPassword(
        parent, title,
        QStringLiteral("The backup file %1 is protected with a password.\nPassword:").arg(shown));
    if (!typed) return std::nullopt;
    const std::string password = typed->toStdString();
    if (jobs::CheckArchivePassword(archive, password) == TPasswordFit::Accepted) return password;
    dialogs.ShowMessage(parent, title,
                        QStringLiteral("The password is wrong: it does not open %1. Type it "
                                       "exactly as it was set for this backup (capitals count).")
                            .arg(shown));
  }
}

}  // namespace ui
