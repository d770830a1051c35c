/*
 * Gives the pages their common look and builds their standard texts and boxes, and turns host
 * paths into the form the engine takes. The TFrame constructor sizes and colours the frame; the
 * Make helpers then place labels and boxes at fixed positions on a page, which owns them as their
 * Qt parent. SetClickHandler lets successive frames take over the same window buttons.
 */
#include "ui/frame.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

#include "platform/host_paths.h"

namespace ui {

void ApplyPageLook(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, kPageColor);
  palette.setColor(QPalette::WindowText, Qt::white);
  // A child widget does not paint its Window colour by itself; without this the palette's
  // background would not show.
  widget->setAutoFillBackground(true);
  widget->setPalette(palette);
}

// A font set in pixels reports a point size of -1, so it is scaled by pixels instead: 11 px times
// 16/11 gives 16 px. The floor of 1 is there because Qt accepts only pixel sizes above zero.
QFont ScaledFont(const QFont& base, double factor) {
  QFont font = base;
  if (base.pointSizeF() > 0) {
    font.setPointSizeF(base.pointSizeF() * factor);
  } else {
    font.setPixelSize(std::max(1, static_cast<int>(base.pixelSize() * factor + 0.5)));
  }
  return font;
}

void ApplyRadioLook(QWidget* radio) {
  QPalette palette = radio->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, QColor(20, 40, 80));
  radio->setPalette(palette);
}

std::u16string EnginePathOf(const QString& hostPath, bool folder) {
  QString absolute = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
  // cleanPath has dropped a trailing slash, so a folder gets it back here; the root "/" still ends
  // in one and is not doubled.
  if (folder && !absolute.endsWith(QLatin1Char('/'))) absolute += QLatin1Char('/');
  const QByteArray bytes = QFile::encodeName(absolute);
  return platform::HostToEnginePath(std::string_view(bytes.constData(), bytes.size()));
}

TFrame::TFrame(TMainForm& form, int width, int height) : FForm(form) {
  resize(width, height);
  ApplyPageLook(this);
}

void TFrame::SetClickHandler(QPushButton* button, std::function<void()> handler) {
  // The null receiver removes every connection to clicked, whoever made it; otherwise one click
  // would also run the previous frame's handler.
  QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
  connect(button, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

QLabel* TFrame::MakeHeading(QWidget* page, const QString& text, int left, int top) {
  auto* label = new QLabel(text, page);
  label->setObjectName(QStringLiteral("Heading"));
  // 16 px beside the 11 px the pages once had: the same proportion to the desktop's font.
  QFont font = ScaledFont(label->font(), 16.0 / 11.0);
  font.setBold(true);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: white"));
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLabel* TFrame::MakeWhy(QWidget* page, int left, int top, int width) {
  auto* label = new QLabel(page);
  label->setObjectName(QStringLiteral("Why"));
  label->setStyleSheet(QStringLiteral("color: rgb(255, 230, 140)"));
  label->setWordWrap(true);
  label->setGeometry(left, top, width, 34);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->hide();
  return label;
}

QGroupBox* TFrame::MakeBox(QWidget* page, const QString& title, int left, int top, int width,
                           int height) {
  auto* box = new QGroupBox(title, page);
  box->setGeometry(left, top, width, height);
  box->setStyleSheet(QStringLiteral("QGroupBox { color: white }"));
  return box;
}

QLabel* TFrame::MakeExplanation(QWidget* page, const QString& text, int left, int top) {
  auto* label = new QLabel(text, page);
  label->setStyleSheet(QStringLiteral("color: white"));
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace ui
