/*
 * Puts an icon, a version line and an OK button into a modal box of fixed size, placed by hand
 * without a layout. The constructor sets the font before anything is placed, because MapDialogRect
 * measures the dialog's current font to turn dialog units into pixels. The dialog's own size goes
 * through the same conversion, so the proportions follow the font.
 */
#include "AboutDlg.h"

#include "Artwork.h"
#include "Resources.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

#include <cmath>

QFont DialogFont() {
    QFont font;
    font.setFamilies({QString::fromUtf8(DIALOG_FACE), QString::fromUtf8(DIALOG_FACE_STAND_IN)});
    font.setPointSize(9);
    return font;
}

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QString::fromUtf8(ABOUT_CAPTION));
    setFont(DialogFont());
    setModal(true);
    // A modal frame with caption and system menu: no resizing, no help.
    setWindowFlags((windowFlags() | Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint) &
                   ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinMaxButtonsHint);

    m_pIcon = new QLabel(this);
    m_pVersion = new QLabel(QString::fromUtf8(APP_VERSION_TEXT), this);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    m_pOk->setAutoDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    const QRect rcIcon = MapDialogRect(11, 17, 20, 20);
    m_pIcon->setGeometry(rcIcon);
    const int nIcon = qMin(rcIcon.width(), rcIcon.height());
    m_pIcon->setPixmap(AppIcon().pixmap(QSize(nIcon, nIcon)));
    m_pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pVersion->setGeometry(MapDialogRect(40, 10, 119, 8));
    m_pVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The version text may be a little wider in the standing-in face.
    m_pVersion->setMinimumWidth(m_pVersion->sizeHint().width());
    // The button is 50 x 14 units, but grows to the height its style asks for so that the label is
    // not cut.
    QRect rcOk = MapDialogRect(178, 7, 50, 14);
    rcOk.setHeight(qMax(rcOk.height(), m_pOk->sizeHint().height()));
    m_pOk->setGeometry(rcOk);
    const QRect rcDialog = MapDialogRect(0, 0, 235, 55);
    setFixedSize(rcDialog.size());
}

QRect CAboutDlg::MapDialogRect(int x, int y, int cx, int cy) const {
    const QFontMetricsF fm(font());
    // The base sizes are rounded first, the results truncated. With bases of 6 and 12 pixels, the
    // icon's (11, 17, 20, 20) becomes (16, 25, 30, 30): 11 * 6 / 4 is 16.5, cut to 16.
    const double dBaseX = std::round(
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0);
    const double dBaseY = std::round(fm.height());
    auto px = [&](int n) { return static_cast<int>(n * dBaseX / 4.0); };
    auto py = [&](int n) { return static_cast<int>(n * dBaseY / 8.0); };
    return {px(x), py(y), px(cx), py(cy)};
}
