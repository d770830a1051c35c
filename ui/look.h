// The program's look, applied once at start-up by the program and by the UI tests alike, so
// screenshots show what users see: the Tahoma 11 px application font, the Fusion widget
// style (the same on every desktop) and the window icon. UI thread only, after the
// QApplication exists.
#pragma once

#include <QIcon>

namespace ui {

void ApplyApplicationLook();
// The program's icon, drawn (the same design as the installed stashwick.svg).
QIcon AppIcon();

}  // namespace ui
