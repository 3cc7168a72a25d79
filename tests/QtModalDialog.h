// Driving modal dialogs in the Qt tests: find the one that is running, and
// act on the next one once its modal run has started.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

inline QDialog* FindModalDialog() {
    if (auto* pDlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) return pDlg;
    for (QWidget* p : QApplication::topLevelWidgets())
        if (auto* pDlg = qobject_cast<QDialog*>(p); pDlg && pDlg->isVisible() && pDlg->isModal()) return pDlg;
    return nullptr;
}

// Runs f on the modal dialog once the next modal run has started; whatever
// f leaves open is then cancelled, so a test can never hang on a dialog.
inline void WhenModal(std::function<void(QDialog*)> f) {
    QTimer::singleShot(0, [f] {
        QDialog* pDlg = FindModalDialog();
        f(pDlg);
        if (pDlg && pDlg->isVisible()) pDlg->reject();
    });
}
