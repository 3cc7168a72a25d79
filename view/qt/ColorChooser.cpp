/*
 * Builds a modal colour dialog from preset and custom cells, a hue and saturation field, a
 * luminance slider, HSL and RGB spin boxes and a preview. Each input turns its values into a
 * QColor and passes it to SetCurrent, which keeps it in m_color and writes it to the other
 * controls. While that write runs, m_bUpdating makes the slider and spin box handlers ignore the
 * signals it causes. The custom colours and the next slot to fill are file-level variables, so
 * they outlast a dialog. Cells hold copies of them, which RefreshCustomCells brings up to date.
 */
#include "ColorChooser.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// The basic colours, six rows of eight, as the system chooser has them.
// clang-format off
constexpr COLORREF s_crBasic[CColorChooser::BASIC_COLORS] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128), RGB(128, 255, 255), RGB(0, 128, 255), RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0), RGB(255, 255, 0), RGB(128, 255, 0), RGB(0, 255, 64), RGB(0, 255, 255), RGB(0, 128, 192), RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64), RGB(255, 128, 64), RGB(0, 255, 0), RGB(0, 128, 128), RGB(0, 64, 128), RGB(128, 128, 255), RGB(128, 0, 64), RGB(255, 0, 128),
    RGB(128, 0, 0), RGB(255, 128, 0), RGB(0, 128, 0), RGB(0, 128, 64), RGB(0, 0, 255), RGB(0, 0, 160), RGB(128, 0, 128), RGB(128, 0, 255),
    RGB(64, 0, 0), RGB(128, 64, 0), RGB(0, 64, 0), RGB(0, 64, 64), RGB(0, 0, 128), RGB(0, 0, 64), RGB(64, 0, 64), RGB(64, 0, 128),
    RGB(0, 0, 0), RGB(128, 128, 0), RGB(128, 128, 64), RGB(128, 128, 128), RGB(64, 128, 128), RGB(192, 192, 192), RGB(64, 0, 64), RGB(255, 255, 255),
};
// clang-format on

// Shared by every chooser of the process, white at start, never stored.
std::array<COLORREF, CColorChooser::CUSTOM_COLORS> s_crCustom = [] {
    std::array<COLORREF, CColorChooser::CUSTOM_COLORS> a{};
    a.fill(RGB(255, 255, 255));
    return a;
}();
// Slot that Add fills when no custom cell is selected. OnAddCustomColor keeps it within 0 to
// CUSTOM_COLORS - 1, so it can index the array directly.
int s_nNextCustom = 0;

QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}
// Alpha is dropped.
COLORREF ToColorRef(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

// One colour cell: a sunken square of the colour, framed when selected.
class CColorCell : public QAbstractButton {
public:
    CColorCell(QWidget* pParent, COLORREF cr) : QAbstractButton(pParent), m_cr(cr) {
        setCheckable(true);
        // Tab can give a cell the focus but a click does not, so the dotted focus mark stays off
        // for mouse users.
        setFocusPolicy(Qt::TabFocus);
    }
    COLORREF GetColor() const { return m_cr; }
    void SetColor(COLORREF cr) {
        m_cr = cr;
        update();
    }
    QSize sizeHint() const override { return QSize(22, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect().adjusted(2, 2, -3, -3);
        if (isChecked()) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::NoBrush);
            // A one-pixel pen draws an outline one pixel wider and higher than its rectangle,
            // hence the -1: a 22 by 18 cell needs a 21 by 17 rectangle to keep all four sides
            // visible.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        p.setPen(QColor(128, 128, 128));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.fillRect(r.adjusted(1, 1, 0, 0), ToQColor(m_cr));
        if (hasFocus()) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            // Lies one pixel inside the selection frame, so a cell that is both selected and
            // focused shows both.
            p.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }

private:
    COLORREF m_cr;
};

// Hue from left to right, saturation from bottom to top, at half luminance.
class CSpectrumField : public QFrame {
public:
    explicit CSpectrumField(QWidget* pParent) : QFrame(pParent) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setFixedSize(178, 170);
    }
    std::function<void(int nHue, int nSat)> m_onPick;

    // Does not call m_onPick, so SetCurrent can move the cross without starting another round of
    // updates.
    void SetHueSat(int nHue, int nSat) {
        m_nHue = nHue;
        m_nSat = nSat;
        update();
    }
    int GetHue() const { return m_nHue; }
    int GetSat() const { return m_nSat; }

protected:
    void paintEvent(QPaintEvent* pEvent) override {
        QFrame::paintEvent(pEvent);
        const QRect r = contentsRect();
        // The picture depends on the size alone, not on the current colour, so it is built at the
        // first paint and then reused; only the cross is redrawn on top.
        if (m_image.size() != r.size()) {
            m_image = QImage(r.size(), QImage::Format_RGB32);
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x)
                    m_image.setPixel(x, y, QColor::fromHsl(HueAt(x), SatAt(y), 128).rgb());
        }
        QPainter p(this);
        p.drawImage(r.topLeft(), m_image);
        // The cross of the current hue and saturation.
        const int cx = r.left() + (r.width() > 1 ? m_nHue * (r.width() - 1) / 359 : 0);
        // Inverse of SatAt: saturation 255 falls on the top row and 0 on the bottom row.
        const int cy = r.top() + (r.height() > 1 ? (255 - m_nSat) * (r.height() - 1) / 255 : 0);
        // Near an edge the arms of the cross reach up to 8 pixels past the contents; the clip
        // keeps them off the frame.
        p.setClipRect(r);
        p.setPen(Qt::black);
        p.drawLine(cx - 8, cy, cx - 3, cy);
        p.drawLine(cx + 3, cy, cx + 8, cy);
        p.drawLine(cx, cy - 8, cx, cy - 3);
        p.drawLine(cx, cy + 3, cx, cy + 8);
    }
    void mousePressEvent(QMouseEvent* pEvent) override { Pick(pEvent->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* pEvent) override {
        // A move event carries no button of its own, so the held buttons are tested instead.
        if (pEvent->buttons() & Qt::LeftButton) Pick(pEvent->position().toPoint());
    }

private:
    // Maps 0..w-1 onto 0..359 in integer steps: with w = 176, x = 100 gives 100 * 359 / 175 = 205.
    // The clamp is needed because a drag that began inside keeps reporting positions outside the
    // field.
    int HueAt(int x) const {
        const int w = contentsRect().width();
        return w > 1 ? std::clamp(x, 0, w - 1) * 359 / (w - 1) : 0;
    }
    int SatAt(int y) const {
        const int h = contentsRect().height();
        return h > 1 ? 255 - std::clamp(y, 0, h - 1) * 255 / (h - 1) : 255;
    }
    // The hue is stored before the callback runs. On the bottom row the saturation is 0, the
    // colour is grey and has no hue, and SetCurrent then reads the hue back from this field.
    void Pick(QPoint pt) {
        const QPoint q = pt - contentsRect().topLeft();
        SetHueSat(HueAt(q.x()), SatAt(q.y()));
        if (m_onPick) m_onPick(m_nHue, m_nSat);
    }

    int m_nHue = 0;
    int m_nSat = 0;
    QImage m_image;
};

QSpinBox* MakeSpin(QWidget* pParent, int nMax) {
    auto* pSpin = new QSpinBox(pParent);
    pSpin->setRange(0, nMax);
    return pSpin;
}

} // namespace

CColorChooser::PFN_CHOOSE CColorChooser::s_pfnTestHook = nullptr;

// An index out of range gives 0, which is also the value of black, so the result alone does not
// tell the two apart.
COLORREF CColorChooser::GetBasicColor(int i) {
    return i >= 0 && i < BASIC_COLORS ? s_crBasic[i] : 0;
}
COLORREF CColorChooser::GetCustomColor(int i) {
    return i >= 0 && i < CUSTOM_COLORS ? s_crCustom[i] : 0;
}
void CColorChooser::SetCustomColor(int i, COLORREF cr) {
    // The high byte is cleared so that stored values compare equal to the masked initial colour in
    // the constructor.
    if (i >= 0 && i < CUSTOM_COLORS) s_crCustom[i] = cr & 0xFFFFFF;
}

CColorChooser::CColorChooser(QWidget* pParent, COLORREF crInitial) : QDialog(pParent) {
    setWindowTitle(QString::fromUtf8("色の設定"));
    setModal(true);

    // One exclusive group spans both grids, so selecting a custom cell deselects a basic one. Ids
    // 0 to BASIC_COLORS - 1 are the basic cells and the custom cells follow; the selection methods
    // and the casts to CColorCell rely on this numbering and on the group holding nothing else.
    m_pCells = new QButtonGroup(this);
    m_pCells->setExclusive(true);

    // Left: the basic and the custom colours.
    auto* pLeft = new QVBoxLayout;
    auto* pBasicLabel = new QLabel(QString::fromUtf8("基本色(&B):"), this);
    pLeft->addWidget(pBasicLabel);
    auto* pBasic = new QGridLayout;
    pBasic->setSpacing(0);
    for (int i = 0; i < BASIC_COLORS; ++i) {
        auto* pCell = new CColorCell(this, s_crBasic[i]);
        m_pCells->addButton(pCell, i);
        // Eight to a row: i = 10 lands in row 1, column 2.
        pBasic->addWidget(pCell, i / 8, i % 8);
        if (i == 0) pBasicLabel->setBuddy(pCell);
    }
    pLeft->addLayout(pBasic);
    auto* pCustomLabel = new QLabel(QString::fromUtf8("作成した色(&C):"), this);
    pLeft->addWidget(pCustomLabel);
    auto* pCustom = new QGridLayout;
    pCustom->setSpacing(0);
    for (int i = 0; i < CUSTOM_COLORS; ++i) {
        auto* pCell = new CColorCell(this, s_crCustom[i]);
        m_pCells->addButton(pCell, BASIC_COLORS + i);
        pCustom->addWidget(pCell, i / 8, i % 8);
        if (i == 0) pCustomLabel->setBuddy(pCell);
    }
    pLeft->addLayout(pCustom);
    pLeft->addStretch(1);

    // Right: the field, the luminance bar, the preview and the numbers.
    auto* pField = new CSpectrumField(this);
    m_pField = pField;
    m_pLuminance = new QSlider(Qt::Vertical, this);
    m_pLuminance->setRange(0, 255);
    m_pLuminance->setFixedHeight(pField->height());
    m_pPreview = new QFrame(this);
    m_pPreview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pPreview->setFixedSize(60, 42);
    // The preview shows its colour through the Window role of its palette, which SetCurrent
    // changes; without the fill the frame would not paint that role.
    m_pPreview->setAutoFillBackground(true);

    m_pHue = MakeSpin(this, 359);
    m_pSat = MakeSpin(this, 255);
    m_pLum = MakeSpin(this, 255);
    m_pRed = MakeSpin(this, 255);
    m_pGreen = MakeSpin(this, 255);
    m_pBlue = MakeSpin(this, 255);
    auto* pNumbers = new QGridLayout;
    const struct {
        const char* pszLabel;
        QSpinBox* pSpin;
        int nRow, nCol;
    } numbers[] = {
        {"色相(&E):", m_pHue, 0, 0}, {"彩度(&S):", m_pSat, 1, 0}, {"明度(&L):", m_pLum, 2, 0},
        {"赤(&R):", m_pRed, 0, 2},   {"緑(&G):", m_pGreen, 1, 2}, {"青(&U):", m_pBlue, 2, 2},
    };
    for (const auto& n : numbers) {
        auto* pLabel = new QLabel(QString::fromUtf8(n.pszLabel), this);
        // The buddy makes the letter after & in the label move the focus to this spin box.
        pLabel->setBuddy(n.pSpin);
        pNumbers->addWidget(pLabel, n.nRow, n.nCol, Qt::AlignRight);
        pNumbers->addWidget(n.pSpin, n.nRow, n.nCol + 1);
    }
    auto* pAdd = new QPushButton(QString::fromUtf8("色の追加(&A)"), this);

    auto* pRight = new QVBoxLayout;
    auto* pFieldRow = new QHBoxLayout;
    pFieldRow->addWidget(pField);
    pFieldRow->addWidget(m_pLuminance);
    pRight->addLayout(pFieldRow);
    auto* pValueRow = new QHBoxLayout;
    pValueRow->addWidget(m_pPreview, 0, Qt::AlignTop);
    pValueRow->addLayout(pNumbers);
    pRight->addLayout(pValueRow);
    pRight->addWidget(pAdd);

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setDefault(true);
    auto* pCancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    pButtons->addStretch(1);
    pLeft->addLayout(pButtons);

    // The inner layouts were made without a parent; adding them to this one hands their ownership
    // to the dialog.
    auto* pTop = new QHBoxLayout(this);
    pTop->addLayout(pLeft);
    pTop->addLayout(pRight);
    pTop->setSizeConstraint(QLayout::SetFixedSize);

    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pAdd, &QPushButton::clicked, this, [this] { OnAddCustomColor(); });
    // idClicked comes from a mouse or key click or from click(), but not from setChecked. Code can
    // therefore move the selection without changing the current colour.
    connect(m_pCells, &QButtonGroup::idClicked, this, [this](int nId) {
        SetCurrent(ToQColor(static_cast<CColorCell*>(m_pCells->button(nId))->GetColor()), ESource::Other);
    });
    // Needs no m_bUpdating test, since only a mouse pick calls it.
    pField->m_onPick = [this](int nHue, int nSat) {
        SetCurrent(QColor::fromHsl(nHue, nSat, m_pLuminance->value()), ESource::Field);
    };
    connect(m_pLuminance, &QSlider::valueChanged, this, [this, pField](int nLum) {
        // Hue and saturation come from the field rather than from m_color, which has no hue while
        // it is grey.
        if (!m_bUpdating)
            SetCurrent(QColor::fromHsl(pField->GetHue(), pField->GetSat(), nLum), ESource::Luminance);
    });
    for (QSpinBox* pSpin : {m_pHue, m_pSat, m_pLum})
        connect(pSpin, &QSpinBox::valueChanged, this, [this] {
            if (!m_bUpdating)
                SetCurrent(QColor::fromHsl(m_pHue->value(), m_pSat->value(), m_pLum->value()), ESource::Hsl);
        });
    for (QSpinBox* pSpin : {m_pRed, m_pGreen, m_pBlue})
        connect(pSpin, &QSpinBox::valueChanged, this, [this] {
            if (!m_bUpdating)
                SetCurrent(QColor(m_pRed->value(), m_pGreen->value(), m_pBlue->value()), ESource::Rgb);
        });

    // Black with nothing selected when there is no preset; otherwise the
    // colour, with the first cell that has it selected.
    SetCurrent(ToQColor(crInitial), ESource::Other);
    if (crInitial != 0) {
        // Basic cells are tried first and the lowest id wins: white selects basic cell 47 even if
        // custom cells are white too, and RGB(64, 0, 64), present twice, selects 38 rather than
        // 46.
        for (int nId = 0; nId < BASIC_COLORS + CUSTOM_COLORS; ++nId) {
            auto* pCell = static_cast<CColorCell*>(m_pCells->button(nId));
            if (pCell->GetColor() == (crInitial & 0xFFFFFF)) {
                pCell->setChecked(true);
                break;
            }
        }
    }
}

COLORREF CColorChooser::GetColor() const {
    return ToColorRef(m_color);
}

// Leaves the cell selection as it is, unlike the constructor, which looks for a matching cell.
void CColorChooser::SetColor(COLORREF cr) {
    SetCurrent(ToQColor(cr), ESource::Other);
}

void CColorChooser::SelectBasicColor(int i) {
    // click() takes the same path as the user, so the cell is selected and its colour becomes
    // current.
    if (i >= 0 && i < BASIC_COLORS) m_pCells->button(i)->click();
}

void CColorChooser::SelectCustomColor(int i) {
    if (i >= 0 && i < CUSTOM_COLORS) m_pCells->button(BASIC_COLORS + i)->click();
}

int CColorChooser::GetSelectedBasic() const {
    // checkedId is -1 when nothing is selected, which falls through to the -1 returned here.
    const int nId = m_pCells->checkedId();
    return nId >= 0 && nId < BASIC_COLORS ? nId : -1;
}

int CColorChooser::GetSelectedCustom() const {
    const int nId = m_pCells->checkedId();
    return nId >= BASIC_COLORS ? nId - BASIC_COLORS : -1;
}

// A selected custom cell is overwritten; otherwise the next slot is used. With custom cell 3
// selected, the colour goes into 3 and the selection moves to 4, so repeated adds fill successive
// cells, wrapping from the last to 0.
void CColorChooser::OnAddCustomColor() {
    int i = GetSelectedCustom();
    if (i < 0) i = s_nNextCustom;
    SetCustomColor(i, GetColor());
    s_nNextCustom = (i + 1) % CUSTOM_COLORS;
    RefreshCustomCells();
    // The current colour stays as it was, because setChecked does not raise idClicked.
    m_pCells->button(BASIC_COLORS + s_nNextCustom)->setChecked(true);
}

void CColorChooser::RefreshCustomCells() {
    for (int i = 0; i < CUSTOM_COLORS; ++i)
        static_cast<CColorCell*>(m_pCells->button(BASIC_COLORS + i))->SetColor(s_crCustom[i]);
}

// The source names the control group the user is working in, which is not written back. Typing hue
// 200, saturation 255, luminance 0 gives black, whose saturation reads as 0; writing that back
// would wipe the typed 255.
void CColorChooser::SetCurrent(const QColor& color, ESource source) {
    m_color = color.toRgb();
    // setValue emits valueChanged before it returns. Without the flag the first changed box would
    // call SetCurrent again with a mix of new and old numbers.
    m_bUpdating = true;
    auto* pField = static_cast<CSpectrumField*>(m_pField);
    int nHue = 0, nSat = 0, nLum = 0;
    // Read from the RGB form, so the numbers describe the colour that GetColor returns. The hue is
    // -1 for a grey, which the spin box range cannot hold.
    m_color.getHsl(&nHue, &nSat, &nLum);
    if (nHue < 0) nHue = pField->GetHue(); // a grey keeps the hue it was reached from
    if (source != ESource::Field) pField->SetHueSat(nHue, nSat);
    if (source != ESource::Luminance) m_pLuminance->setValue(nLum);
    if (source != ESource::Hsl) {
        m_pHue->setValue(nHue);
        m_pSat->setValue(nSat);
        m_pLum->setValue(nLum);
    }
    if (source != ESource::Rgb) {
        m_pRed->setValue(m_color.red());
        m_pGreen->setValue(m_color.green());
        m_pBlue->setValue(m_color.blue());
    }
    QPalette pal = m_pPreview->palette();
    pal.setColor(QPalette::Window, m_color);
    m_pPreview->setPalette(pal);
    // Must be reached on every path, or the slider and spin boxes would stay ignored.
    m_bUpdating = false;
}
