/*
 * Shows a modal warning through QMessageBox, or hands the text to a replaceable hook shared by
 * both functions below.
 */
#include "MessageBox.h"

#include <QMessageBox>

namespace {

// The application title, string 57344: the caption of every box.
constexpr const char* APP_TITLE = "Tesk";

// Built on first use, so it is ready even during static initialisation.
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
    QMessageBox::warning(pParent, QString::fromUtf8(APP_TITLE), strText, QMessageBox::Ok);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}
