#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ui {

QPixmap HeaderPicture(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, QColor(24, 52, 102));
  g.setColorAt(1, QColor(38, 78, 140));
  p.fillRect(pixmap.rect(), g);
  p.setPen(QColor(255, 255, 255, 40));
  for (int x = width / 2; x < width + height; x += 14) p.drawLine(x, height, x + height, 0);
  p.setPen(QColor(255, 128, 0));
  p.drawLine(0, height - 1, width, height - 1);
  return pixmap;
}

QPixmap FooterPicture(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, QColor(34, 70, 128));
  g.setColorAt(1, QColor(20, 44, 88));
  p.fillRect(pixmap.rect(), g);
  p.setPen(QColor(255, 255, 255, 60));
  p.drawLine(0, 0, width, 0);
  return pixmap;
}

QPixmap StripPicture(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, QColor(44, 88, 156));
  g.setColorAt(1, QColor(30, 62, 118));
  p.fillRect(pixmap.rect(), g);
  // A stack of three archive boxes with a lime arrow: the product's mark.
  const int cx = width / 2;
  for (int i = 0; i < 3; ++i) {
    QRectF box(cx - 45, 170 - i * 34, 90, 30);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
    p.setBrush(QColor(255, 255, 255, 30 + i * 20));
    p.drawRoundedRect(box, 5, 5);
    p.drawLine(QPointF(cx - 12, box.center().y()), QPointF(cx + 12, box.center().y()));
  }
  QPainterPath arrow;
  arrow.moveTo(cx - 10, 220);
  arrow.lineTo(cx + 10, 220);
  arrow.lineTo(cx + 10, 245);
  arrow.lineTo(cx + 22, 245);
  arrow.lineTo(cx, 268);
  arrow.lineTo(cx - 22, 245);
  arrow.lineTo(cx - 10, 245);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 220, 40));
  p.drawPath(arrow);
  p.setPen(QColor(255, 255, 255, 90));
  p.drawLine(width - 1, 0, width - 1, height);
  return pixmap;
}

}  // namespace ui
