#pragma once

#include <QPixmap>

// The tray icon's picture (the main window's Image1): 32 x 32 pixels, drawn here.
namespace TrayPicture {
QPixmap image1();
} // namespace TrayPicture
