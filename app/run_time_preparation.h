// What the program sets up before its application object exists.
#pragma once

namespace velkaro {

// Qt must not turn the screen's density into a device pixel ratio: the main window scales its
// controls by its own rule and needs the real pixels per inch. Sets QT_ENABLE_HIGHDPI_SCALING
// to 0; must run before the QApplication is constructed.
void DisableQtDensityScaling();

// The floating-point environment the value calculation relies on: rounding to nearest and,
// for long double, the 64-bit significand of the extended format. Failures are not trapped:
// the program tests results (an infinite product is the overflow) rather than flags, so every
// exception stays masked and the flags are cleared.
void PrepareFloatingPoint();

// True when the environment is as PrepareFloatingPoint leaves it.
bool FloatingPointPrepared();

} // namespace velkaro
