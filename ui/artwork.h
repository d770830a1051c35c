// The window's three pictures, drawn at start-up: the header band, the footer behind the
// button bar and the left strip.
#pragma once

#include <QPixmap>

namespace ui {

QPixmap HeaderPicture(int width, int height);
QPixmap FooterPicture(int width, int height);
QPixmap StripPicture(int width, int height);

}  // namespace ui
