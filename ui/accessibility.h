// The accessible faces of the window's own controls, for screen readers and other assistive
// tools: installs, once per process, the factory that gives the navigator buttons
// (navigator_accessibility.h) and the grid (grid_accessibility.h) their interfaces. The
// heading, a QLabel, has Qt's own (a static text named by its caption). Nothing of it shows:
// hints stay off and no control looks or acts differently.
#pragma once

namespace velkaro {

// Safe to call more than once; call it before the controls are first asked for their
// interfaces (the main window does so as it is built).
void InstallAccessibleInterfaces();

} // namespace velkaro
