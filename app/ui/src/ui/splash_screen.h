// The splash screen shown while the program starts: the splash picture a
// third of the primary screen wide, sharp on high-density screens.
#pragma once

#include <QSplashScreen>

#include <memory>

namespace ui {

// Device pixels of a picture a third of a screen `logicalWidth`
// device-independent pixels wide at `devicePixelRatio`, rounded half away
// from zero.
int splashPixelWidth(int logicalWidth, qreal devicePixelRatio);

// A new splash screen, or null (with a critical message) without a primary
// screen.
std::unique_ptr<QSplashScreen> createSplashScreen();

}  // namespace ui
