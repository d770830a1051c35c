// TFrame: a page frame of the main window. The frame in view decides what the window's three
// buttons say and do (InitButtons). Frames are owned by TMainForm and destroyed when the next
// frame replaces them. UI thread only.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

class QGroupBox;
class QLabel;

namespace ui {

class TMainForm;

class TFrame : public QWidget {
  Q_OBJECT
 public:
  TFrame(TMainForm& form, int width, int height);

  // Sets the three captions and click handlers and the first button's enabled state.
  virtual void InitButtons(QPushButton* first, QPushButton* second, QPushButton* third) = 0;

 protected:
  // Points a button's click at handler, replacing whatever was installed before; the
  // connection dies with this frame.
  void SetClickHandler(QPushButton* button, std::function<void()> handler);
  // White page texts at the usual places.
  QLabel* MakeHeading(QWidget* page, const QString& text, int left = 25, int top = 52);
  QLabel* MakeExplanation(QWidget* page, const QString& text, int left = 25, int top = 121);
  // A hidden line at the given place that tells why the page cannot go on, or what an empty
  // choice means; it wraps within width.
  QLabel* MakeWhy(QWidget* page, int left, int top, int width = 465);
  // A group box with a white title at the given place.
  QGroupBox* MakeBox(QWidget* page, const QString& title, int left, int top, int width, int height);

  TMainForm& FForm;
};

// A host path typed or chosen in a wizard -> an absolute engine-form path (a folder gets its
// trailing backslash).
std::u16string EnginePathOf(const QString& hostPath, bool folder);

// base made factor times as large (the desktop's font stays the measure of every text).
QFont ScaledFont(const QFont& base, double factor);

// The look every page shares.
inline const QColor kPageColor(51, 99, 169);
void ApplyPageLook(QWidget* widget);
// A radio button on the page colour: white caption, its circle white with a dark dot, so the
// choice made stands out.
void ApplyRadioLook(QWidget* radio);

}  // namespace ui
