// The application title: made once at start from the program file's name. It labels the
// taskbar entry and titles the error box.
#pragma once

#include <QString>

namespace velkaro {

// The file name after the last path separator, cut at its first full stop, every character
// but the first in lower case, at most 255 characters: "/opt/LAGER.EXE" gives "Lager",
// "lager.main.exe" gives "lager".
QString ApplicationTitleFromPath(const QString& programPath);

} // namespace velkaro
