// Saves a picture of an X display: the screen cut to what is drawn on it (the rest is the
// black root window of a bare X server). Usage: tolvaren_screen_grab OUT.png
// Run with DISPLAY naming the server; exit code 0 once the picture is written.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tolvaren_screen_grab OUT.png\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fputs("tolvaren_screen_grab: no screen\n", stderr);
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        std::fputs("tolvaren_screen_grab: nothing is drawn on the screen\n", stderr);
        return 1;
    }
    if (!image.copy(left, top, right - left + 1, bottom - top + 1).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "tolvaren_screen_grab: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
