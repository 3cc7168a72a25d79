/*
 * Turns doubles into text and back, carries values between dialog members and controls, and gives
 * the settings dialogs their fixed layout in dialog units. DoModal fills the controls through
 * OnInitDialog and UpdateData(false); the OK button runs UpdateData(true) through OnOK. Both
 * directions pass through the one virtual DoDataExchange, and the CDataExchange object made for
 * the run says which way values go. That object also holds the failure flag and the last prepared
 * edit, so a range check has to follow the DDX_Text of the value it checks. Controls are found by
 * the number Place registered for them.
 */
#include "DataExchange.h"

#include "MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <limits>
#include <system_error>

// ---------------------------------------------------------------------------
// Numbers as text

std::string FormatDouble(double d) {
    // std::to_chars with a precision prints exactly what "%.*g" prints in
    // the C locale, so a user's decimal comma never reaches the edits.
    char buf[64];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 shows as 0.3, but a value needing
    // 16 or 17 digits comes back slightly changed. The longest result, such as
    // -1.23456789012345e-308, has 22 characters and fits the buffer, which is why r.ec is not
    // looked at.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    // std::to_chars writes no terminating zero, so the length has to come from r.ptr.
    return std::string(buf, r.ptr);
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// What strtod skips in the C locale before the number.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool ParseDouble(std::string_view text, double& d) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    // Taken after blanks and tabs but before a line break or a sign is skipped. The zero rule at
    // the end tests this character, so "0.0" is accepted while "-0", "+0" and ".0" are refused.
    const char chFirst = i < n ? text[i] : '\0';
    while (i < n && IsCSpace(text[i]))
        ++i;

    bool bNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        bNegative = text[i] == '-';
        ++i;
    }
    // The mantissa starts after the sign because std::from_chars does not accept a leading plus;
    // the sign is put back once the magnitude is known.
    const size_t nMantissa = i;
    size_t nDigits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++nDigits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++nDigits;
        }
    }
    if (nDigits == 0) return false; // nothing a number starts with
    const size_t nMantissaEnd = i;

    // An exponent counts only when digits follow the letter (and its sign);
    // otherwise the number ends before the letter, which then is left over.
    long long nExp = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // j runs ahead on trial and i follows once a digit is found. For "5e" or "5e+" i stays on
        // the letter, and the test for leftover text refuses the input.
        size_t j = i + 1;
        bool bExpNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) {
            bExpNegative = text[j] == '-';
            ++j;
        }
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) {
                // The value stops growing at nine digits, at most 999999999, so a long exponent
                // cannot overflow; its remaining digits are still consumed.
                if (nExp < 100000000) nExp = nExp * 10 + (text[j] - '0'); // far past any double
                ++j;
            }
            if (bExpNegative) nExp = -nExp;
            i = j;
        }
    }
    const size_t nEnd = i;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n) return false; // something after the number

    double v = 0.0;
    const char* pBegin = text.data() + nMantissa;
    const char* pEnd = text.data() + nEnd;
    // The range leaves out the sign and the trailing blanks, so a full read ends exactly at pEnd.
    // When the result is out of range v is not set, and the branch below has to supply it.
    const std::from_chars_result r = std::from_chars(pBegin, pEnd, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the decimal exponent of the leading
        // significant digit tells which (it is far from zero either way).
        long long nLead = 0;
        size_t k = nMantissa;
        long long nIntDigits = 0;
        while (k < nMantissaEnd && IsDigit(text[k])) {
            // Leading zeros are not counted, but zeros after the first other digit are: "0100" has
            // three integer digits.
            if (text[k] != '0' || nIntDigits > 0) ++nIntDigits;
            ++k;
        }
        if (nIntDigits > 0) {
            // For "123e400" nLead is 2, and 2 + 400 is positive, so the value becomes infinity.
            nLead = nIntDigits - 1;
        } else {
            if (k < nMantissaEnd && text[k] == '.') ++k;
            long long nZeros = 0;
            while (k < nMantissaEnd && text[k] == '0') {
                ++nZeros;
                ++k;
            }
            // For "0.001e-400" two zeros follow the point, nLead is -3, and -3 - 400 is negative,
            // so the value becomes zero. It is accepted for its leading 0, whereas "1e-400" also
            // becomes zero and is refused.
            nLead = -(nZeros + 1);
        }
        v = nLead + nExp > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != pEnd) {
        return false;
    }
    if (bNegative) v = -v;
    // A text read as zero is a number only when it starts with the digit 0.
    if (v == 0.0 && chFirst != '0') return false;
    d = v;
    return true;
}

// ---------------------------------------------------------------------------
// The exchange

void CDataExchange::MessageBox(QWidget* pOwner, const QString& strText) {
    AfxMessageBox(pOwner, strText);
}

// The edit is remembered so that Fail can return the user to it. An unknown number, or a control
// that is not a line edit, gives null and leaves Fail nothing to focus.
QLineEdit* CDataExchange::PrepareEditCtrl(int nIDC) {
    m_pLastEdit = qobject_cast<QLineEdit*>(m_pDlgWnd->GetDlgItem(nIDC));
    return m_pLastEdit;
}

// Forgetting the last edit keeps a later failure from putting the focus on an edit that has
// nothing to do with this control.
QWidget* CDataExchange::PrepareCtrl(int nIDC) {
    m_pLastEdit = nullptr;
    return m_pDlgWnd->GetDlgItem(nIDC);
}

// The flag is not cleared again within this object; UpdateData starts each run with a new one.
void CDataExchange::Fail(const QString& strMessage) {
    MessageBox(m_pDlgWnd, strMessage);
    if (m_pLastEdit) {
        m_pLastEdit->setFocus(Qt::OtherFocusReason);
        m_pLastEdit->selectAll();
    }
    m_bFailed = true;
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    if (pDX->Failed()) return;
    QLineEdit* pEdit = pDX->PrepareEditCtrl(nIDC);
    if (!pEdit) return;
    if (pDX->m_bSaveAndValidate) {
        // ParseDouble writes value on success alone, so a refused text leaves the member as it
        // was.
        if (!ParseDouble(pEdit->text().toStdString(), value)) pDX->Fail(QString::fromUtf8(MSG_PARSE_REAL));
    } else {
        pEdit->setText(QString::fromStdString(FormatDouble(value)));
    }
}

// An index outside the list is shown as no selection: with seven items, 7 becomes -1, and -1 is
// then what the member gets on OK.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->Failed()) return;
    auto* pCombo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(nIDC));
    if (!pCombo) return;
    if (pDX->m_bSaveAndValidate)
        index = pCombo->currentIndex(); // -1 when nothing is selected
    else
        pCombo->setCurrentIndex(index >= 0 && index < pCombo->count() ? index : -1);
}

// Exactly 1 shows as checked. Any other value, 2 for instance, shows as unchecked and is read back
// as 0.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->Failed()) return;
    auto* pCheck = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(nIDC));
    if (!pCheck) return;
    if (pDX->m_bSaveAndValidate)
        value = pCheck->isChecked() ? 1 : 0;
    else
        pCheck->setChecked(value == 1);
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal) {
    // Only the values read back are checked; what the dialog was filled with
    // is shown as it is, in range or not.
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    // Written as a test for acceptance because both comparisons are false for a NaN, which then
    // falls through to the refusal. An infinity read from "1e999" fails against any finite bound.
    if (value >= minVal && value <= maxVal) return;
    pDX->Fail(
        QString::fromUtf8(MSG_REAL_RANGE)
            .arg(QString::fromStdString(FormatDouble(minVal)), QString::fromStdString(FormatDouble(maxVal))));
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

} // namespace

CTeskDialog::CTeskDialog(QWidget* pParent, const QString& strCaption, const QFont& font, int cxDU, int cyDU)
    : QDialog(pParent) {
    setWindowTitle(strCaption);
    setModal(true);
    // Has to come before the metrics are read, as the base units and every later position derive
    // from this font. The child controls inherit it.
    setFont(font);
    // The base units of the dialog font: the average width of the 52 Latin
    // letters and the full line height, as dialog units are defined.
    const QFontMetrics fm(this->font());
    const int nLetters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves the width per letter pair with rounding: a total of 338 pixels gives 13, then 14 / 2
    // = 7.
    m_nBaseX = qMax(1, (nLetters / 26 + 1) / 2);
    m_nBaseY = qMax(1, fm.height());
    setFixedSize(MapDialogRect(0, 0, cxDU, cyDU).size());
}

QFont CTeskDialog::MakeDialogFont(const QStringList& families, int nPointSize) {
    QFont font;
    font.setFamilies(families);
    font.setPointSize(nPointSize);
    return font;
}

// Rounds the edges rather than the size, so rectangles that touch in dialog units also touch in
// pixels. With a base width of 7, x 2 and cx 2 give the edges 4 and 7, a width of 3, and a
// neighbour starting at 4 begins at pixel 7.
QRect CTeskDialog::MapDialogRect(int x, int y, int cx, int cy) const {
    const int nLeft = MulDiv(x, m_nBaseX, 4);
    const int nTop = MulDiv(y, m_nBaseY, 8);
    const int nRight = MulDiv(x + cx, m_nBaseX, 4);
    const int nBottom = MulDiv(y + cy, m_nBaseY, 8);
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

// The table holds plain pointers; the Add functions make the dialog the parent, which owns the
// control. Placing a second control under the same number replaces the first in the table.
void CTeskDialog::Place(QWidget* pControl, int nID, int x, int y, int cx, int cy) {
    pControl->setGeometry(MapDialogRect(x, y, cx, cy));
    if (nID != -1) m_controls.insert(nID, pControl);
}

QPushButton* CTeskDialog::AddButton(int nID, const QString& strText, int x, int y, int cx, int cy,
                                    bool bDefault) {
    auto* pButton = new QPushButton(strText, this);
    pButton->setDefault(bDefault);
    Place(pButton, nID, x, y, cx, cy);
    return pButton;
}

QGroupBox* CTeskDialog::AddGroupBox(const QString& strText, int x, int y, int cx, int cy) {
    auto* pGroup = new QGroupBox(strText, this);
    Place(pGroup, -1, x, y, cx, cy);
    return pGroup;
}

QLabel* CTeskDialog::AddStatic(const QString& strText, int x, int y, int cx, int cy) {
    auto* pLabel = new QLabel(strText, this);
    Place(pLabel, -1, x, y, cx, cy);
    return pLabel;
}

QLineEdit* CTeskDialog::AddEdit(int nID, int x, int y, int cx, int cy) {
    auto* pEdit = new QLineEdit(this);
    Place(pEdit, nID, x, y, cx, cy);
    return pEdit;
}

QComboBox* CTeskDialog::AddDropList(int nID, const QStringList& items, int x, int y, int cx, int cy) {
    auto* pCombo = new QComboBox(this);
    pCombo->setEditable(false);
    pCombo->addItems(items);
    Place(pCombo, nID, x, y, cx, cy);
    return pCombo;
}

QCheckBox* CTeskDialog::AddCheckBox(int nID, const QString& strText, int x, int y, int cx, int cy) {
    auto* pCheck = new QCheckBox(strText, this);
    Place(pCheck, nID, x, y, cx, cy);
    return pCheck;
}

void CTeskDialog::AddOkCancel(int x, int yOk, int yCancel, int cx, int cy) {
    QPushButton* pOk = AddButton(IDOK, QStringLiteral("OK"), x, yOk, cx, cy, true);
    QPushButton* pCancel = AddButton(IDCANCEL, QStringLiteral("Cancel"), x, yCancel, cx, cy);
    // The lambdas call the virtual functions, so an override in a derived dialog is reached from
    // the button.
    connect(pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// A failed read stops midway: members exchanged before the refused field already hold their new
// values, those after it the old ones.
bool CTeskDialog::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

bool CTeskDialog::OnInitDialog() {
    return UpdateData(false);
}

bool CTeskDialog::OnOK() {
    if (!UpdateData(true)) return false; // the dialog stays open on the refused edit
    accept();
    return true;
}

void CTeskDialog::OnCancel() {
    reject();
}

// The controls are refilled from the members on each run, so the members have to be set before the
// call.
int CTeskDialog::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
