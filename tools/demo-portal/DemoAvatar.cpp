#include "DemoAvatar.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QByteArray demoAvatarPng(const QColor &background, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);

        QLinearGradient bg(0, 0, 0, size);
        bg.setColorAt(0, background.lighter(130));
        bg.setColorAt(1, background);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.12, size * 0.12);

        const qreal s = size;
        p.setBrush(QColor(255, 255, 255, 235));
        // Head.
        p.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.18, s * 0.19);
        // Shoulders: the upper half of a wide ellipse, clipped by the frame.
        QPainterPath body;
        body.addEllipse(QPointF(s * 0.5, s * 0.98), s * 0.36, s * 0.34);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(0, 0, s, s), s * 0.12, s * 0.12);
        p.drawPath(body.intersected(frame));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
