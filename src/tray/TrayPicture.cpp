#include "tray/TrayPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace TrayPicture {

QPixmap image1()
{
    constexpr int size = 32;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    // A watchful eye over a parcel: the program keeps an eye on products.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x2f, 0x3e));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    p.setBrush(QColor(0xff, 0x99, 0x00));
    p.drawRect(QRectF(8, 17, 16, 10));
    p.setBrush(QColor(0xcc, 0x7a, 0x00));
    p.drawRect(QRectF(15, 17, 2, 10));

    QPainterPath eye;
    eye.moveTo(5, 11);
    eye.quadTo(16, 1, 27, 11);
    eye.quadTo(16, 21, 5, 11);
    p.setBrush(Qt::white);
    p.drawPath(eye);
    p.setBrush(QColor(0x23, 0x2f, 0x3e));
    p.drawEllipse(QPointF(16, 11), 3.5, 3.5);
    return pm;
}

} // namespace TrayPicture
