// Writes the program's picture as PNG files for the desktop's icon theme:
//   tolvaren-icon-render OUTPUT_FOLDER SIZE...
// makes OUTPUT_FOLDER/SIZExSIZE/tolvaren.png for each size.
#include "tray/TrayPicture.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: tolvaren-icon-render OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "tolvaren-icon-render: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = out + QStringLiteral("/%1x%1").arg(size);
        if (!QDir().mkpath(folder) || !TrayPicture::render(size).save(folder + QStringLiteral("/tolvaren.png"))) {
            std::fprintf(stderr, "tolvaren-icon-render: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
