/*
 * Draws the tray picture on a 32-unit grid that the painter scales to whatever size is asked for;
 * image1 is that drawing at 32 pixels, turned into a pixmap.
 */
#include "tray/TrayPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace TrayPicture {

QPixmap image1()
{
    return QPixmap::fromImage(render(32));
}

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/32 keeps every coordinate below in 32-unit terms: at size 64 each unit is 2
    // pixels, so the 30-unit rounded square covers 60 pixels.
    p.scale(size / 32.0, size / 32.0);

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
    return image;
}

} // namespace TrayPicture
