// The program's message box: a warning with one OK button and the caption
// "Tesk", owned by the given window. Every box of the program (the shell's
// and the dialogs' data exchange alike) goes through it, so a test sets the
// one hook and no modal box waits for a click.
#pragma once

#include <QString>

#include <functional>

class QWidget;

using MessageBoxHook = std::function<void(QWidget* pParent, const QString& strText)>;

// Shows the text (or hands it to the hook, when one is set).
void AfxMessageBox(QWidget* pParent, const QString& strText);
// Replaces the box; an empty hook brings the box back. Returns the previous.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
