/*
 * Makes the pictures in two ways. Tool bar images are looked up pixel by pixel: ToolbarBit gives a
 * letter for a position, from a string table or a formula, and PaletteColor turns it into a
 * colour. The logo and the two icons are painted as shapes with QPainter in size-independent
 * coordinates, so one set of numbers serves every resolution. The functions returning a QIcon run
 * the matching image function once per size and convert to QPixmap, which needs the
 * QGuiApplication to exist.
 */
#include "Artwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstring>

namespace {

// The tool bar bitmap is a 16-colour picture; each letter is one of its
// colours, '.' the button face (transparent).
QRgb PaletteColor(char ch) {
    // Case matters: 'g' is light grey, 'G' is green. A letter not listed here comes out
    // transparent, just like '.'.
    switch (ch) {
    case 'k':
        return qRgb(0, 0, 0);
    case 'w':
        return qRgb(255, 255, 255);
    case 'g':
        return qRgb(192, 192, 192);
    case 'd':
        return qRgb(128, 128, 128);
    case 'y':
        return qRgb(255, 255, 0);
    case 'o':
        return qRgb(128, 128, 0);
    case 'b':
        return qRgb(0, 0, 255);
    case 'n':
        return qRgb(0, 0, 128);
    case 'r':
        return qRgb(255, 0, 0);
    case 'G':
        return qRgb(0, 255, 0);
    case 'c':
        return qRgb(0, 255, 255);
    case 't':
        return qRgb(0, 128, 128);
    case 'p':
        return qRgb(255, 0, 255);
    default:
        return qRgba(0, 0, 0, 0);
    }
}

using Bitmap = const char* [TOOLBAR_IMAGE_HEIGHT];

// ToolbarBit indexes these tables as [y][x] without a check, so a table needs 15 rows of 16
// characters; a shorter row would be read past its end.
const Bitmap OPEN_BITS = {
    "................", "................", "................", ".kkkk...........", "kyyyyk..........",
    "kyyyyykkkkkkk...", "kyyyyyyyyyyyyk..", "kyyyyyyyyyyyyk..", "kyyykkkkkkkkkkkk", "kyykoooooooooook",
    "kykoooooooooook.", "kykooooooooook..", "kkooooooooook...", "kkkkkkkkkkkkk...", "................",
};
const Bitmap PRINT_BITS = {
    "................", "....kkkkkkkk....", "....kwwwwwwk....", "....kwkkkkwk....", "....kwwwwwwk....",
    "..kkkkkkkkkkkk..", ".kggggggggggggk.", ".kggggggggggGGk.", ".kggggggggggggk.", ".kddddddddddddk.",
    ".kkkkkkkkkkkkkk.", "..kwwwwwwwwwwk..", "..kwkkkkkkkkwk..", "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..",
};
// The word "Set".
const Bitmap SET_BITS = {
    "................", "................", "................", "................", ".kkk.........k..",
    "k...k........k..", "k.......kkk.kkk.", ".kkk...k...k.k..", "....k..kkkkk.k..", "k...k..k.....k..",
    ".kkk....kkk...kk", "................", "................", "................", "................",
};
const Bitmap ABOUT_BITS = {
    "................", ".....nnnnnn.....", "....nn....nn....", "....nn....nn....", "..........nn....",
    ".........nn.....", "........nn......", ".......nn.......", ".......nn.......", "................",
    ".......nn.......", ".......nn.......", "................", "................", "................",
};

// Colours: diagonal stripes of six colours in a black frame.
char StripesBit(int x, int y) {
    // The outer ring is transparent and the next one black, which leaves x 2 to 13 and y 2 to 12
    // for the stripes.
    if (x == 0 || x == 15 || y == 0 || y == 14) return '.';
    if (x == 1 || x == 14 || y == 1 || y == 13) return 'k';
    static const char s_cols[] = "ryGcbp";
    // x + y is constant along a diagonal, so a stripe is three pixels wide across and rises to the
    // right. At (2, 2) the index is 4 / 3 = 1, yellow; at (13, 12) it is 25 / 3 = 8, wrapped to 2,
    // green. The modulo also keeps the index off the string's closing null.
    return s_cols[((x + y) / 3) % 6];
}

// Background: a framed square.
char FramedSquareBit(int x, int y) {
    // The tests peel off one ring at a time from the outside, so their order counts: (3, 2) is
    // white because y == 2 is met before x == 3 could make it grey. An 8 x 7 block remains for the
    // last colour.
    if (x == 0 || x == 15 || y == 0 || y == 14) return '.';
    if (x == 1 || x == 14 || y == 1 || y == 13) return 'k';
    if (x == 2 || x == 13 || y == 2 || y == 12) return 'w';
    if (x == 3 || x == 12 || y == 3 || y == 11) return 'd';
    return 't';
}

// Expects x from 0 to 15 and y from 0 to 14. An index outside 0 to 5 gives a wholly transparent
// image rather than an error.
char ToolbarBit(int nIndex, int x, int y) {
    switch (nIndex) {
    case 0:
        return OPEN_BITS[y][x];
    case 1:
        return PRINT_BITS[y][x];
    case 2:
        return SET_BITS[y][x];
    case 3:
        return StripesBit(x, y);
    case 4:
        return FramedSquareBit(x, y);
    case 5:
        return ABOUT_BITS[y][x];
    default:
        return '.';
    }
}

// Slate blue and the two shades of its ground.
const QColor SLATE_LIGHT(0x7B, 0x6F, 0xDE);
const QColor SLATE(0x6A, 0x5A, 0xCD);
const QColor SLATE_DARK(0x3E, 0x34, 0x8C);

// The gradient runs between two y positions in the painter's coordinates, not relative to the
// shape, so callers pass the top and bottom of what they fill. The darkest stop at the middle
// gives the metallic look.
QLinearGradient SilverGradient(qreal dTop, qreal dBottom) {
    QLinearGradient grad(0, dTop, 0, dBottom);
    grad.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    grad.setColorAt(0.42, QColor(0xD4, 0xD6, 0xDE));
    grad.setColorAt(0.50, QColor(0x9A, 0x9C, 0xAA));
    grad.setColorAt(0.78, QColor(0xC8, 0xCA, 0xD4));
    grad.setColorAt(1.0, QColor(0xEE, 0xEE, 0xF4));
    return grad;
}

// A bold sans face for the letters; the installed Latin faces first, the
// Japanese Gothic (a dependency of the package) as the last resort.
QFont LogoFont(qreal dPixelSize) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("IPAPGothic")});
    font.setWeight(QFont::Black);
    // QFont does not accept a pixel size of zero or less, hence the lower bound of 1.
    font.setPixelSize(qMax(1, qRound(dPixelSize)));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The letter T of the icons, in a unit square.
QPainterPath LetterT() {
    // Crossbar and stem overlap at the top. Merging them with simplified() gives one outline;
    // otherwise the pen would trace the inner edges, and the path's default odd-even fill would
    // leave a hole where they cross.
    QPainterPath path;
    path.addRect(QRectF(0.14, 0.16, 0.72, 0.17));
    path.addRect(QRectF(0.415, 0.16, 0.17, 0.68));
    return path.simplified();
}

} // namespace

QImage LogoImage(qreal dPixelRatio) {
    // Written as a negation so that NaN also falls back to 1.0, along with ratios below 1.
    if (!(dPixelRatio >= 1.0)) dPixelRatio = 1.0;
    const int nW = qRound(LOGO_WIDTH * dPixelRatio);
    const int nH = qRound(LOGO_HEIGHT * dPixelRatio);
    QImage image(nW, nH, QImage::Format_RGB32);
    // Set before the painter opens, so that QPainter scales by the ratio and the drawing below
    // stays in 192 x 96 logical units. At a ratio of 1.5 the image has 288 x 144 pixels.
    image.setDevicePixelRatio(dPixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The ground: slate blue, a little lighter at the top, with a thin
    // bevel so that the tiles read as tiles.
    QLinearGradient ground(0, 0, 0, LOGO_HEIGHT);
    ground.setColorAt(0.0, SLATE_LIGHT);
    ground.setColorAt(0.55, SLATE);
    ground.setColorAt(1.0, SLATE.darker(118));
    p.fillRect(QRectF(0, 0, LOGO_WIDTH, LOGO_HEIGHT), ground);
    p.setPen(QPen(SLATE_LIGHT.lighter(115), 1));
    // The half-pixel positions centre the 1-wide pen on a single row or column; on whole numbers
    // antialiasing would smear it over two. Light top and left edges against dark bottom and right
    // ones make the tile look raised.
    p.drawLine(QPointF(0.5, 0.5), QPointF(LOGO_WIDTH - 0.5, 0.5));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, LOGO_HEIGHT - 0.5));
    p.setPen(QPen(SLATE_DARK, 1));
    p.drawLine(QPointF(0.5, LOGO_HEIGHT - 0.5), QPointF(LOGO_WIDTH - 0.5, LOGO_HEIGHT - 0.5));
    p.drawLine(QPointF(LOGO_WIDTH - 0.5, 0.5), QPointF(LOGO_WIDTH - 0.5, LOGO_HEIGHT - 0.5));

    // The name, as large as fits with a margin.
    const QString strName = QStringLiteral("Tesk");
    // The size of 64 is only a starting point, since the outline is scaled to fit below.
    QFont font = LogoFont(64);
    QPainterPath text;
    text.addText(0, 0, font, strName);
    QRectF rcText = text.boundingRect();
    if (rcText.isEmpty()) {
        // No face could be had: the ground alone.
        return image;
    }
    // Leaves 14 units free at the left and right and 13 above and below. The smaller factor wins,
    // so the letters keep their shape: a text of 150 x 50 gets min(164 / 150, 70 / 50), about
    // 1.09, and fills the width.
    const qreal dFit = qMin((LOGO_WIDTH - 28) / rcText.width(), (LOGO_HEIGHT - 26) / rcText.height());
    QTransform tr;
    // QTransform applies these calls to a point in reverse: the text's centre moves to the origin,
    // is scaled there, then goes to the middle of the logo. Another order would scale the offset
    // as well and push the name off centre.
    tr.translate(LOGO_WIDTH / 2.0, LOGO_HEIGHT / 2.0);
    tr.scale(dFit, dFit);
    tr.translate(-rcText.center().x(), -rcText.center().y());
    text = tr.map(text);
    // Measured again after scaling, because the silver gradient needs the final top and bottom.
    rcText = text.boundingRect();

    // Shadow, then the silver face with a dark rim and a light edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x18, 0x50, 150));
    p.drawPath(text.translated(3, 3));
    p.setBrush(SilverGradient(rcText.top(), rcText.bottom()));
    p.setPen(QPen(QColor(0x2A, 0x24, 0x60), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(text);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 120), 0.8));
    p.drawPath(text.translated(-0.6, -0.6));
    p.end();
    return image;
}

QImage ToolbarImage(int nIndex, int nScale) {
    if (nScale < 1) nScale = 1;
    QImage image(TOOLBAR_IMAGE_WIDTH * nScale, TOOLBAR_IMAGE_HEIGHT * nScale, QImage::Format_ARGB32);
    // Integer division repeats a source pixel nScale times both ways: at scale 2, columns 0 and 1
    // both read source column 0, and column 31 reads 15. The loops write every pixel, so the image
    // needs no fill beforehand.
    for (int y = 0; y < image.height(); ++y) {
        auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pRow[x] = PaletteColor(ToolbarBit(nIndex, x / nScale, y / nScale));
    }
    return image;
}

QIcon ToolbarIcon(int nIndex) {
    QIcon icon;
    // Pixel art scales by whole pixels: crisp at 1x, 2x and 3x.
    for (int nScale = 1; nScale <= 3; ++nScale)
        icon.addPixmap(QPixmap::fromImage(ToolbarImage(nIndex, nScale)));
    return icon;
}

// nSize must be positive: it is a divisor below, and a QImage of size zero is null and cannot be
// painted on.
QImage AppIconImage(int nSize) {
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the rounded tile leaves the corners uncovered.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(nSize, nSize);
    // One device pixel in the unit square's coordinates. Pens take it as their minimum width so
    // that lines do not fade at small sizes: at 16 pixels it is 0.0625 and replaces the rings'
    // 0.022, while from 48 pixels up 0.022 is the wider.
    const qreal dPx = 1.0 / nSize;

    // A slate-blue tile with contour rings of a hill...
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.03, 0.03, 0.94, 0.94), 0.16, 0.16);
    QLinearGradient ground(0, 0, 0, 1);
    ground.setColorAt(0, SLATE_LIGHT);
    ground.setColorAt(1, SLATE_DARK);
    p.fillPath(tile, ground);
    // The outer rings reach past the tile, the largest being 0.667 wide from its centre at x 0.72,
    // so they are cut at the tile's rounded edge.
    p.setClipPath(tile);
    p.setBrush(Qt::NoBrush);
    const QColor colRing(0xC8, 0xCC, 0xF0, 170);
    for (int i = 0; i < 4; ++i) {
        const qreal r = 0.16 + i * 0.14;
        p.setPen(QPen(colRing, qMax(dPx, 0.022)));
        p.drawEllipse(QPointF(0.72, 0.80), r * 1.15, r * 0.8);
    }
    p.setClipping(false);
    // ... and a silver T.
    const QPainterPath t = LetterT();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x18, 0x50, 150));
    p.drawPath(t.translated(0.03, 0.03));
    // These bounds are the top and bottom of LetterT and have to change with it.
    p.setBrush(SilverGradient(0.16, 0.84));
    p.setPen(QPen(QColor(0x2A, 0x24, 0x60), qMax(dPx, 0.02)));
    p.drawPath(t);
    p.end();
    return image;
}

QImage DocIconImage(int nSize) {
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(nSize, nSize);
    const qreal dPx = 1.0 / nSize;

    // A sheet of paper with a folded corner...
    QPainterPath page;
    page.moveTo(0.16, 0.04);
    page.lineTo(0.64, 0.04);
    // The slanted edge from (0.64, 0.04) to (0.86, 0.26) is the cut corner. The fold below uses
    // the same two points, so both shapes must be changed together.
    page.lineTo(0.86, 0.26);
    page.lineTo(0.86, 0.96);
    page.lineTo(0.16, 0.96);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x60), qMax(dPx, 0.025)));
    p.setBrush(QColor(0xFC, 0xFC, 0xFC));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(0.64, 0.04);
    fold.lineTo(0.64, 0.26);
    fold.lineTo(0.86, 0.26);
    fold.closeSubpath();
    p.setBrush(QColor(0xD8, 0xD8, 0xE0));
    p.drawPath(fold);
    // ... with a small height map on it: bands of green, yellow and brown.
    const QRectF rcMap(0.24, 0.34, 0.54, 0.54);
    p.setPen(Qt::NoPen);
    const QColor bands[] = {QColor(0x2E, 0x8B, 0x3E), QColor(0x8C, 0xC8, 0x4A), QColor(0xE8, 0xD8, 0x50),
                            QColor(0xC8, 0x8A, 0x3A), QColor(0x8E, 0x54, 0x2C)};
    // The saved state has no clip. Restoring it before the blue frame is drawn keeps the outer
    // half of the frame's pen from being cut off at the map's edge.
    p.save();
    p.setClipRect(rcMap);
    p.fillRect(rcMap, bands[0]);
    // Painted from the largest ellipse to the smallest, r falling from 0.29 to 0.08, so that a
    // later band covers only the middle of the one before. The other order would hide the inner
    // bands.
    for (int i = 1; i < 5; ++i) {
        const qreal r = 0.36 - i * 0.07;
        p.setBrush(bands[i]);
        p.drawEllipse(QPointF(0.55, 0.58), r * 1.1, r * 0.85);
    }
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0xFF), qMax(dPx, 0.03)));
    p.drawRect(rcMap);
    p.end();
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    // Painting each size afresh, instead of shrinking one large image, lets the minimum pen widths
    // take effect at the small sizes.
    for (int n : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(n)));
    return icon;
}

QIcon DocIcon() {
    QIcon icon;
    for (int n : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(DocIconImage(n)));
    return icon;
}
