/*
 * Paints a block that sweeps across the bar while a timer runs, and the empty bar otherwise. The
 * running timer is itself the animated state: SetAnimated starts or stops it, and paintEvent asks
 * it.
 */
#include "ui/progress_bar.h"

#include <QPainter>

namespace ui {

TDProgressBar::TDProgressBar(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kPeriodMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Moves 100 / 25 = 4 per tick; modulo 101 lets 100 be reached, after which 104 wraps to 3.
    position_ = (position_ + kStep / 25) % (kMax + 1);
    update();
  });
}

void TDProgressBar::SetAnimated(bool animated) {
  if (animated) {
    timer_.start();
  } else {
    timer_.stop();
    position_ = kMin;
  }
  update();
}

void TDProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, QColor(235, 240, 248));
  p.setPen(QColor(120, 140, 170));
  p.drawRect(r);
  if (!timer_.isActive()) return;
  const int block = width() / 4;
  // Carries the block from just outside the left edge to just outside the right: at width 200 the
  // block is 50 wide, and x goes from -50 at position 0 to 200 at position 100.
  const int x = (width() + block) * position_ / kMax - block;
  QLinearGradient g(x, 0, x + block, 0);
  g.setColorAt(0, QColor(51, 99, 169, 0));
  g.setColorAt(0.5, QColor(51, 99, 169));
  g.setColorAt(1, QColor(51, 99, 169, 0));
  p.fillRect(QRect(x, 2, block, height() - 4).intersected(r.adjusted(1, 1, 0, 0)), g);
}

}  // namespace ui
