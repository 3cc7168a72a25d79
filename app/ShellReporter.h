// Where the shell's messages go: the failure to open a file, the loader's
// own messages and the failure to print. Chosen once at start: message
// boxes on the main window for a run with a window; for a print run also a
// line on stderr each (the command line that printed may be a script's);
// without a display only the lines.
#pragma once

#include "MessageBox.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdio>

class CShellReporter {
public:
    enum EMode { Boxes, BoxesAndStderr, Stderr };

    void SetMode(EMode nMode) { m_nMode = nMode; }
    EMode GetMode() const { return m_nMode; }
    void SetOwner(QWidget* pOwner) { m_pOwner = pOwner; }

    // strText in the box; on stderr the bytes of line ("tesk: ..." or
    // "message: ...", file names as the file system spells them).
    void Report(const QString& strText, const QByteArray& line) const {
        if (m_nMode != Boxes) std::fprintf(stderr, "%s\n", line.constData());
        if (m_nMode != Stderr) AfxMessageBox(m_pOwner, strText);
    }

private:
    EMode m_nMode = Boxes;
    QWidget* m_pOwner = nullptr;
};
