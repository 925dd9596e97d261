/*
 * Draws every icon with QPainter instead of loading images: the application icon at several sizes,
 * and eight 16 x 16 header images that are cached by index and combined into normal and selected
 * icons, whose larger scales are drawn again at that scale and not stretched.
 */
#include "kestro/widgets/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace kestro {

namespace {

void DrawNotebook(QPainter& p, int size) {
    // The notebook is laid out on a 32-unit grid scaled to the pixmap, so every size shares one
    // set of coordinates; at 16 pixels, one unit is half a pixel.
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(250, 250, 240));
    // Half-unit coordinates put one-unit strokes on pixel centres, so outlines stay crisp under
    // antialiasing.
    p.drawRect(QRectF(5.5, 1.5, 22, 29));
    p.setPen(QPen(QColor(120, 160, 220), 0.8));
    // Ruled lines run every 3 units from 6.5 to 29.5, and binding rings every 5 units from 4,
    // centred on the page's left edge.
    for (qreal y = 6.5; y < 30; y += 3) p.drawLine(QPointF(6, y), QPointF(27, y));
    p.setPen(QPen(QColor(210, 60, 60), 0.8));
    p.drawLine(QPointF(9.5, 2), QPointF(9.5, 30));
    p.setPen(QPen(QColor(40, 40, 40), 1));
    for (qreal y = 4; y < 30; y += 5) p.drawEllipse(QPointF(5.5, y), 1.2, 1.2);
    QFont font(QStringLiteral("Sans"));
    font.setBold(true);
    font.setPixelSize(6);
    font.setStretch(QFont::Condensed);
    p.setFont(font);
    p.setPen(QColor(20, 40, 140));
    p.drawText(QRectF(9.5, 7, 18, 9), Qt::AlignCenter, QStringLiteral("NEWS"));
    p.drawText(QRectF(9.5, 17, 18, 9), Qt::AlignCenter, QStringLiteral("NET"));
}

// The closed envelope body on the 16 grid; flapLines adds the V of the flap, its two lines meeting
// at (8, 9.5).
void Envelope(QPainter& p, const QColor& paper, bool flapLines) {
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(paper);
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (flapLines) {
        p.drawLine(QPointF(1.5, 4.5), QPointF(8, 9.5));
        p.drawLine(QPointF(14.5, 4.5), QPointF(8, 9.5));
    }
}

// A solid red square in the envelope's top right corner, with no outline.
void Stamp(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(11, 5.5, 3, 3));
}

// A post, a box with a rounded top-left corner, and a flag on the right side, either raised above
// the box or lowered beside it.
void Mailbox(QPainter& p, bool flagUp) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(110, 110, 120));
    p.drawRect(QRectF(7.5, 11.5, 1, 4));  // post
    QPainterPath box;
    box.moveTo(2.5, 11.5);
    box.lineTo(2.5, 6.5);
    // The arc starts at the left edge, at (2.5, 6.5), and sweeps a quarter turn to the top at (6,
    // 3.5), where the straight top edge begins.
    box.arcTo(QRectF(2.5, 3.5, 7, 6), 180, -90);
    box.lineTo(12.5, 3.5);
    box.lineTo(12.5, 11.5);
    box.closeSubpath();
    p.setBrush(QColor(60, 100, 180));
    p.drawPath(box);
    p.setPen(QPen(QColor(180, 30, 30), 1.2));
    if (flagUp) {
        p.drawLine(QPointF(13.5, 10), QPointF(13.5, 1.5));
        // fillRect ignores the current pen and brush, so the flag is a solid square whatever brush
        // the box was drawn with.
        p.fillRect(QRectF(13.5, 1.5, 2.5, 2.5), QColor(220, 40, 40));
    } else {
        p.drawLine(QPointF(13.5, 10), QPointF(13.5, 7));
        p.fillRect(QRectF(13.5, 9, 2.5, 2.5), QColor(220, 40, 40));
    }
}

// The image drawn at scale device pixels per pixel (2 for a screen at 200 %): the same 16 x 16
// drawing, never a 16-pixel bitmap stretched.
QPixmap Draw16(int index, int scale = 1) {
    QPixmap pixmap(16 * scale, 16 * scale);
    // With the device pixel ratio set, the painter keeps using 16-unit coordinates at any scale:
    // at scale 2, the rect (1.5, 4.5, 13, 9) covers 26 x 18 device pixels.
    pixmap.setDevicePixelRatio(scale);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:  // mailbox, flag raised
        Mailbox(p, true);
        break;
    case 1: {  // envelope, flap open, letter showing
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 8));
        p.setPen(QPen(QColor(120, 120, 200), 0.7));
        p.drawLine(QPointF(5.5, 3.5), QPointF(10.5, 3.5));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 5.5));
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(QColor(245, 235, 200));
        p.drawRect(QRectF(1.5, 7.5, 13, 7));
        QPolygonF flap({QPointF(1.5, 7.5), QPointF(8, 2.5), QPointF(14.5, 7.5)});
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(flap);
        break;
    }
    case 2:  // closed envelope with a stamp
        Envelope(p, QColor(245, 235, 200), true);
        Stamp(p);
        break;
    case 3:  // closed envelope with a stamp and a clip
        Envelope(p, QColor(245, 235, 200), true);
        Stamp(p);
        p.setPen(QPen(QColor(150, 150, 160), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 2, 3, 7), 1.5, 1.5);
        break;
    case 4:    // clasp envelope, closed
    case 5: {  // clasp envelope, string loose
        p.setPen(QPen(QColor(110, 80, 40), 1));
        p.setBrush(QColor(205, 165, 100));
        p.drawRect(QRectF(2.5, 2.5, 11, 12));
        p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
        p.setBrush(QColor(140, 100, 50));
        p.drawEllipse(QPointF(8, 6.5), 1.5, 1.5);
        p.drawEllipse(QPointF(8, 10.5), 1.5, 1.5);
        p.setPen(QPen(QColor(60, 40, 20), 0.8));
        p.setBrush(Qt::NoBrush);
        // Images 4 and 5 share the clasp envelope and differ only in the string: a straight line
        // between the two buttons, or a loose curve ending at the bottom edge.
        if (index == 4) {
            p.drawLine(QPointF(8, 6.5), QPointF(8, 10.5));
        } else {
            QPainterPath loose;
            loose.moveTo(8, 6.5);
            loose.cubicTo(11, 9, 5, 12, 10, 15);
            p.drawPath(loose);
        }
        break;
    }
    case 6:  // mailbox, flag lowered
        Mailbox(p, false);
        break;
    // Index 7 and any other value land here, so an index that reaches Draw16 without being clamped
    // gets the plain envelope.
    default:  // plain envelope with a stamp
        Envelope(p, Qt::white, false);
        Stamp(p);
        break;
    }
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    // Built on the first call and kept in a function-local static, so later calls return the same
    // icon.
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 32, 48, 64, 96, 128, 256}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            DrawNotebook(p, size);
            // Painting ends before the icon takes the pixmap, so the icon gets the finished
            // drawing.
            p.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}

QPixmap HeaderImage(int index) {
    // Filled lazily: each image is drawn on its first request and reused after that.
    static QHash<int, QPixmap> cache;
    // Out-of-range indices fall back to image 0, so HeaderImage(9) gives the mailbox with its flag
    // raised.
    if (index < 0 || index > 7) index = 0;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.insert(index, Draw16(index));
    return *it;
}

QIcon HeaderIcon(int normal, int selected) {
    static QHash<int, QIcon> cache;
    // Packs both indices into one key: normal 2 and selected 1 give 17; keys stay distinct while
    // both indices are 0 to 7.
    const int key = normal * 8 + selected;
    auto it = cache.find(key);
    if (it == cache.end()) {
        QIcon icon;
        // Each state gets pixmaps at scales 1, 2 and 3: the first comes from the cache and the
        // others are drawn afresh, so QIcon can pick a crisp one for the screen's pixel ratio.
        for (int scale : {1, 2, 3}) {
            icon.addPixmap(scale == 1 ? HeaderImage(normal) : Draw16(normal, scale), QIcon::Normal);
            icon.addPixmap(scale == 1 ? HeaderImage(selected) : Draw16(selected, scale),
                           QIcon::Selected);
        }
        it = cache.insert(key, icon);
    }
    return *it;
}

}  // namespace kestro
