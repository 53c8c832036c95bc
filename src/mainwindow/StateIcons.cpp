/*
 * Draws the two state pictures of the watch list with QPainter instead of loading them from files.
 * The exported functions each pass one drawing function to build, which calls it at 16 and 32
 * pixels and gathers both pixmaps into one QIcon, so Qt can pick the closer size. Every drawing
 * scales its coordinates by the size, so both sizes show the same shape.
 */
#include "mainwindow/StateIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A new QPixmap's contents are undefined, so it is cleared to transparent; otherwise the corners
// outside the circle or the rounded square would show stray pixels.
QPixmap canvas(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap drawReported(int size)
{
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are fractions of the side. At 16 the circle runs from 0.96 to 15.04 with a
    // 1-pixel outline (s / 16), and the tick below is 2 pixels wide (s / 8).
    const qreal s = size;
    p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), s / 16));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    QPainterPath tick;
    tick.moveTo(s * 0.27, s * 0.52);
    tick.lineTo(s * 0.44, s * 0.69);
    tick.lineTo(s * 0.74, s * 0.34);
    p.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return pm;
}

QPixmap drawPurchased(int size)
{
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0x0d, 0x47, 0xa1), s / 16));
    p.setBrush(QColor(0x1e, 0x88, 0xe5));
    // The corner radius of 0.18 of the side gives about 2.9 pixels at 16 and 5.8 at 32.
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
    // A small shopping cart: handle, basket and two wheels.
    p.setPen(QPen(Qt::white, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath cart;
    cart.moveTo(s * 0.2, s * 0.28);
    cart.lineTo(s * 0.32, s * 0.28);
    cart.lineTo(s * 0.4, s * 0.6);
    cart.lineTo(s * 0.72, s * 0.6);
    cart.lineTo(s * 0.78, s * 0.38);
    cart.lineTo(s * 0.35, s * 0.38);
    p.drawPath(cart);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(s * 0.43, s * 0.74), s * 0.07, s * 0.07);
    p.drawEllipse(QPointF(s * 0.68, s * 0.74), s * 0.07, s * 0.07);
    return pm;
}

// The two sizes are added as separate pixmaps of one icon, so a view asking for 16 or 32 pixels
// gets a drawing made at that size rather than a scaled one.
QIcon build(QPixmap (*draw)(int))
{
    QIcon icon;
    for (const int size : {16, 32}) {
        icon.addPixmap(draw(size));
    }
    return icon;
}

} // namespace

namespace StateIcons {

QIcon reported()
{
    return build(drawReported);
}

QIcon purchased()
{
    return build(drawPurchased);
}

} // namespace StateIcons
