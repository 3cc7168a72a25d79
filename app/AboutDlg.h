// The About box, dialog 100: the application icon, "Tesk Version 1.1.2" and
// OK, laid out in the dialog units of its font.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    QLabel* GetIconLabel() const { return m_pIcon; }
    QLabel* GetVersionLabel() const { return m_pVersion; }
    QPushButton* GetOkButton() const { return m_pOk; }

    // Dialog units of the dialog's font to pixels, as the dialog template
    // measures them: a quarter of the average character width across, an
    // eighth of the character height down.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

private:
    QLabel* m_pIcon;
    QLabel* m_pVersion;
    QPushButton* m_pOk;
};

// The font of the dialogs: "ＭＳ Ｐゴシック" at 9 points, IPA PGothic
// standing in where that face is not installed.
QFont DialogFont();
