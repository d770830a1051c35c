// The engine's prompts in the desktop program: a job thread's question is shown as a modal Qt
// dialog on the UI thread while the job waits for the answer (a blocking queued call).
// Create it on the UI thread; asking is safe from any thread.
#pragma once

#include <QObject>

#include "platform/prompts.h"

namespace ui {

class TGuiPrompts : public QObject, public platform::IPrompts {
  Q_OBJECT
 public:
  TGuiPrompts();

  platform::TMsgResult MessageBox(const std::u16string& text,
                                  platform::TMsgButtons buttons) override;
  bool InputBox(const std::u16string& caption, const std::u16string& prompt,
                std::string& value) override;

  // The dialog code itself; runs on the UI thread. Virtual so tests can answer.
  virtual platform::TMsgResult ShowMessageBox(const QString& text, platform::TMsgButtons buttons);
  virtual bool ShowInputBox(const QString& caption, const QString& prompt, QString& value);
};

}  // namespace ui
