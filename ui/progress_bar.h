// TDProgressBar: the wizards' animated progress bar. While animated, a block sweeps across
// the bar, advanced by a timer every 50 ms; range 0-100, step 100. UI thread only.
#pragma once

#include <QTimer>
#include <QWidget>

namespace ui {

class TDProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit TDProgressBar(QWidget* parent = nullptr);

  void SetAnimated(bool animated);
  bool Animated() const { return timer_.isActive(); }
  int Position() const { return position_; }
  static constexpr int kMin = 0, kMax = 100, kStep = 100, kPeriodMs = 50;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int position_ = 0;  // 0..kMax, where the sweeping block is
};

}  // namespace ui
