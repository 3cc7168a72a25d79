#include "ColorDlg.h"

#include "SettingsDialogs.h"

#include <QPainter>
#include <QPushButton>

namespace {

QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

} // namespace

CColorSwatch::CColorSwatch(QWidget* pParent) : QFrame(pParent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void CColorSwatch::paintEvent(QPaintEvent* pEvent) {
    QFrame::paintEvent(pEvent);
    // A rectangle over the whole inside with the default one-pixel black
    // pen: the outline is its outermost pixels, the colour fills the rest.
    const QRect r = contentsRect();
    if (r.width() <= 0 || r.height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(ToQColor(m_cr));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// "ＭＳ Ｐ明朝" at 10 points; IPA PMincho stands in where it is missing.
CColorDlg::CColorDlg(QWidget* pParent)
    : CTeskDialog(pParent, QStringLiteral("Color"),
                  MakeDialogFont({QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("MS PMincho"),
                                  QStringLiteral("IPAPMincho")},
                                 10),
                  219, 71) {
    QPushButton* pBack = AddButton(IDC_BACKGROUND, QStringLiteral("Background"), 7, 10, 64, 14);
    Place(new CColorSwatch(this), IDC_BACKGROUND_COLOR, 78, 7, 35, 20);
    QPushButton* pFore = AddButton(IDC_FOREGROUND, QStringLiteral("Foreground"), 7, 40, 64, 14);
    Place(new CColorSwatch(this), IDC_FOREGROUND_COLOR, 78, 37, 35, 20);
    AddOkCancel(162, 7, 24, 50, 14);
    connect(pBack, &QPushButton::clicked, this, [this] { OnBackground(); });
    connect(pFore, &QPushButton::clicked, this, [this] { OnForeground(); });
}

void CColorDlg::OnBackground() {
    COLORREF cr = 0;
    if (!ChooseColor(this, m_crBack, cr)) return;
    m_crBack = cr;
    PaintSwatch(IDC_BACKGROUND_COLOR, m_crBack);
}

void CColorDlg::OnForeground() {
    COLORREF cr = 0;
    if (!ChooseColor(this, m_crFore, cr)) return;
    m_crFore = cr;
    PaintSwatch(IDC_FOREGROUND_COLOR, m_crFore);
}

void CColorDlg::PaintSwatch(int nID, COLORREF cr) {
    auto* pSwatch = dynamic_cast<CColorSwatch*>(GetDlgItem(nID));
    if (!pSwatch) return;
    const bool bChanged = pSwatch->GetColor() != cr;
    pSwatch->SetColor(cr);
    // Right after a choice the swatch shows the colour at once; while the
    // dialog paints, the swatches inside the repainted part follow in the
    // same pass, and one whose colour changed is queued for its own paint.
    if (bChanged || !m_bInPaint) {
        if (m_bInPaint || !pSwatch->isVisible())
            pSwatch->update();
        else
            pSwatch->repaint();
    }
}

void CColorDlg::paintEvent(QPaintEvent* pEvent) {
    CTeskDialog::paintEvent(pEvent);
    m_bInPaint = true;
    PaintSwatch(IDC_BACKGROUND_COLOR, m_crBack);
    PaintSwatch(IDC_FOREGROUND_COLOR, m_crFore);
    m_bInPaint = false;
}
