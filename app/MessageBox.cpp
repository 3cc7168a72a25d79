/*
 * Shows a warning box under the application title, unless a hook is installed, which then receives
 * the parent and text in place of the box.
 */
#include "MessageBox.h"

#include "Resources.h"

#include <QMessageBox>

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook s_hook;
    return s_hook;
}

} // namespace

void AfxMessageBox(QWidget* pParent, const QString& strText) {
    if (Hook()) {
        Hook()(pParent, strText);
        return;
    }
    QMessageBox::warning(pParent, LoadString(AFX_IDS_APP_TITLE), strText, QMessageBox::Ok);
}

// Hands back the previous hook, so a caller can reinstall it afterwards.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}
