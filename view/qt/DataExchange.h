// The dialog pieces the settings dialogs are built from: a modal dialog laid
// out in dialog units, its controls found by number, and the data exchange
// between dialog members and controls (DDX_Text for doubles, DDX_CBIndex,
// DDX_Check, DDV_MinMaxDouble) with the classic rules and messages.
#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Results of DoModal and the numbers of the OK and Cancel buttons.
enum : int { IDOK = 1, IDCANCEL = 2 };

// The two messages of a refused number.
inline constexpr const char* MSG_PARSE_REAL = "数字を入力してください。";
inline constexpr const char* MSG_REAL_RANGE = "%1 から %2 までの数字を入力してください。";

// A double as "%.*g" prints it with precision 15, always with a decimal
// point whatever the process locale.
std::string FormatDouble(double d);

// The text of an edit read back as a double. Leading and trailing blanks and
// tabs are ignored; the rest must be one complete decimal number (optional
// sign, digits with an optional point, optional exponent), read as strtod
// reads it in the C locale: too large a magnitude gives an infinity of its
// sign, too small one gives zero. A text that reads as zero counts as a
// number only when its first non-blank character is the digit 0. Returns
// false, leaving d alone, for anything else.
bool ParseDouble(std::string_view text, double& d);

class CTeskDialog;

// One run of a dialog's exchange. The first failure stops it: every later
// DDX and DDV call of the same run does nothing.
class CDataExchange {
public:
    CDataExchange(CTeskDialog* pDlg, bool bSaveAndValidate)
        : m_pDlgWnd(pDlg), m_bSaveAndValidate(bSaveAndValidate) {}

    // The edit whose value the next DDV call checks.
    QLineEdit* PrepareEditCtrl(int nIDC);
    QWidget* PrepareCtrl(int nIDC);
    // Shows the message, gives the last prepared edit the focus with its
    // text selected, and ends the run.
    void Fail(const QString& strMessage);
    bool Failed() const { return m_bFailed; }

    CTeskDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;

    // The message box of the exchange: the program's one box (MessageBox.h),
    // whose hook a test sets to read the text instead.
    static void MessageBox(QWidget* pOwner, const QString& strText);

private:
    QLineEdit* m_pLastEdit = nullptr;
    bool m_bFailed = false;
};

void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Inclusive bounds; a value that is not between them (a NaN included) is
// refused on the last edit prepared.
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);

// A modal dialog of fixed size in dialog units of its font, with its
// controls placed in dialog units and found by their numbers.
class CTeskDialog : public QDialog {
public:
    // cxDU by cyDU dialog units in the given font.
    CTeskDialog(QWidget* pParent, const QString& strCaption, const QFont& font, int cxDU, int cyDU);

    // The exchange into the controls, then the modal run: IDOK when closed
    // with OK after a successful exchange, IDCANCEL otherwise.
    int DoModal();
    virtual bool OnInitDialog();
    // The OK button: runs the exchange out of the controls and closes the
    // dialog with IDOK when it succeeds. Returns whether it closed.
    virtual bool OnOK();
    virtual void OnCancel();

    bool UpdateData(bool bSaveAndValidate = true);
    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID, nullptr); }
    // A rectangle in dialog units to pixels, rounding like MulDiv.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
    int GetBaseUnitX() const { return m_nBaseX; }
    int GetBaseUnitY() const { return m_nBaseY; }

    // Asks for the first family and falls back on the others in order.
    static QFont MakeDialogFont(const QStringList& families, int nPointSize);

protected:
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}

    // Controls in dialog units; nID -1 is a static control with no number.
    QPushButton* AddButton(int nID, const QString& strText, int x, int y, int cx, int cy,
                           bool bDefault = false);
    QGroupBox* AddGroupBox(const QString& strText, int x, int y, int cx, int cy);
    QLabel* AddStatic(const QString& strText, int x, int y, int cx, int cy);
    QLineEdit* AddEdit(int nID, int x, int y, int cx, int cy);
    QComboBox* AddDropList(int nID, const QStringList& items, int x, int y, int cx, int cy);
    QCheckBox* AddCheckBox(int nID, const QString& strText, int x, int y, int cx, int cy);
    // The OK and Cancel buttons, wired to OnOK and OnCancel.
    void AddOkCancel(int x, int yOk, int yCancel, int cx, int cy);
    void Place(QWidget* pControl, int nID, int x, int y, int cx, int cy);

private:
    QHash<int, QWidget*> m_controls;
    int m_nBaseX = 1;
    int m_nBaseY = 1;
};
