#pragma once

#include <QImage>
#include <QPixmap>

// The tray icon's picture (the main window's Image1): 32 x 32 pixels, drawn here. The desktop
// icon of an installed program is the same picture at other sizes.
namespace TrayPicture {
QPixmap image1();
// The picture at `size` x `size` pixels: its 32-pixel drawing scaled, so every size is sharp.
QImage render(int size);
} // namespace TrayPicture
