/*
 * Draws the demo pictures with QPainter into an in-memory QImage and encodes each as PNG bytes.
 * There are three: a head-and-shoulders tile on a gradient for each user, a round group tile with
 * three heads, and a flat wireframe sketch of a screen. Every coordinate is a fraction of the
 * image size, so the same shapes scale to any requested size. Each painter lives in an inner
 * block, so painting has ended before the image is saved.
 */
#include "DemoAvatar.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QByteArray demoAvatarPng(const QColor &background, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A transparent fill keeps the area outside the rounded corners transparent in the PNG.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);

        // The gradient runs top to bottom, from a 130% lighter shade down to the given colour.
        QLinearGradient bg(0, 0, 0, size);
        bg.setColorAt(0, background.lighter(130));
        bg.setColorAt(1, background);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        // The corner radius is 12% of the side; at the default 128 that is about 15.4 pixels.
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.12, size * 0.12);

        const qreal s = size;
        p.setBrush(QColor(255, 255, 255, 235));
        // Head.
        p.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.18, s * 0.19);
        // Shoulders: the upper half of a wide ellipse, clipped by the frame.
        QPainterPath body;
        // This ellipse is centred at 98% of the height, so most of it lies below the image.
        // Intersecting it with the rounded frame keeps the visible shoulders inside the corners.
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

namespace {

QByteArray toPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

QByteArray demoGroupPng(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QLinearGradient bg(0, 0, 0, s);
        bg.setColorAt(0, QColor(QStringLiteral("#5bb8f0")));
        bg.setColorAt(1, QColor(QStringLiteral("#168ada")));
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawEllipse(QRectF(0, 0, s, s));

        QPainterPath tile;
        tile.addEllipse(QRectF(0, 0, s, s));
        // Clipping to the circle stops the body ellipses from painting outside the round tile.
        p.setClipPath(tile);
        // Two heads behind, one in front.
        const struct { qreal x, y, r; int alpha; } heads[] = {
            {0.30, 0.42, 0.12, 170}, {0.70, 0.42, 0.12, 170}, {0.50, 0.47, 0.15, 240},
        };
        // The back heads come first in the array, so the brighter front head (alpha 240) paints
        // over them. Each body ellipse sits 0.52 of the size below its head.
        for (const auto &h : heads) {
            p.setBrush(QColor(255, 255, 255, h.alpha));
            p.drawEllipse(QPointF(s * h.x, s * h.y), s * h.r, s * h.r);
            p.drawEllipse(QPointF(s * h.x, s * (h.y + 0.52)), s * h.r * 2.0, s * h.r * 1.9);
        }
    }
    return toPng(image);
}

QByteArray demoSketchPng(int width, int height)
{
    // RGB32 has no alpha, so the sketch is fully opaque on its light background.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#f3f6f9")));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = width;
        const qreal h = height;
        p.setPen(Qt::NoPen);
        // Title bar.
        p.setBrush(QColor(QStringLiteral("#168ada")));
        p.drawRect(QRectF(0, 0, w, h * 0.14));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawRoundedRect(QRectF(w * 0.04, h * 0.04, w * 0.22, h * 0.06), 4, 4);
        // Side list.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0, h * 0.14, w * 0.28, h * 0.86));
        const QColor tileColours[] = {QColor(QStringLiteral("#35b37e")), QColor(QStringLiteral("#f0883e")),
                                      QColor(QStringLiteral("#8e6bd8")), QColor(QStringLiteral("#e2574c"))};
        for (int i = 0; i < 4; ++i) {
            // The list rows start at 20% of the height and are spaced 18% apart, so the four rows
            // end near 84%.
            const qreal y = h * (0.2 + i * 0.18);
            p.setBrush(tileColours[i]);
            p.drawEllipse(QPointF(w * 0.06, y + h * 0.05), h * 0.04, h * 0.04);
            p.setBrush(QColor(QStringLiteral("#dfe5ec")));
            p.drawRoundedRect(QRectF(w * 0.11, y + h * 0.025, w * 0.14, h * 0.025), 3, 3);
            p.drawRoundedRect(QRectF(w * 0.11, y + h * 0.065, w * 0.1, h * 0.02), 3, 3);
        }
        // Content cards.
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                // There are three columns at 22% steps and two rows 40% apart. The card colours
                // cycle through the four tile colours by index modulo 4.
                const QRectF card(w * (0.32 + col * 0.22), h * (0.2 + row * 0.4), w * 0.19, h * 0.34);
                p.setBrush(Qt::white);
                p.drawRoundedRect(card, 8, 8);
                p.setBrush(tileColours[(row * 3 + col) % 4].lighter(150));
                p.drawRoundedRect(card.adjusted(card.width() * 0.1, card.height() * 0.1,
                                                -card.width() * 0.1, -card.height() * 0.45), 6, 6);
                p.setBrush(QColor(QStringLiteral("#dfe5ec")));
                p.drawRoundedRect(QRectF(card.left() + card.width() * 0.1, card.top() + card.height() * 0.65,
                                         card.width() * 0.8, card.height() * 0.08), 3, 3);
            }
        }
    }
    return toPng(image);
}
