// The short help page that ships with the program, opened by the start page's link and its
// "Get Help" button when the settings name no web site. UI thread only.
#pragma once

#include <QUrl>

namespace ui {

// A file: URL of the help page: the installed copy (share/stashwick/help.html beside the
// program's bin folder) when there is one, else the built-in copy written to the user's cache
// folder. An empty URL when neither can be had.
QUrl HelpPageUrl();

}  // namespace ui
