#include "ui/look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace ui {

namespace {

// Fusion with a focus ring that shows on the blue pages too: a 2-pixel orange frame around the
// button, check box or radio button that has the keyboard focus.
class TFocusStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    const bool ringed =
        element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton;
    if (!ringed || !(option->state & State_HasFocus)) return;
    painter->save();
    painter->setPen(QPen(QColor(255, 160, 0), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(51, 99, 169));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(14, 22, 36, 30), 3, 3);
    p.setBrush(QColor(255, 128, 0));
    p.drawPolygon(QPolygonF({QPointF(10, 22), QPointF(32, 10), QPointF(54, 22)}));
    p.setBrush(QColor(51, 99, 169));
    p.drawRect(QRectF(26, 28, 12, 14));
    p.drawPolygon(QPolygonF({QPointF(22, 40), QPointF(32, 50), QPointF(42, 40)}));
    p.setBrush(QColor(0, 192, 0));
    p.drawRect(QRectF(14, 52, 36, 3));
    icon.addPixmap(pixmap);
  }
  return icon;
}

void ApplyApplicationLook() {
  // The desktop's own font and size are kept: people who need larger text have set it there.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(new TFocusStyle(fusion));  // takes the base style
  }
  QApplication::setWindowIcon(AppIcon());
}

}  // namespace ui
