#include "ChildFrame.h"

#include "Artwork.h"
#include "TeskView.h"

CChildFrame::CChildFrame(CTeskDoc& doc, CTeskView* pView, QWidget* pParent)
    : QMdiSubWindow(pParent), m_doc(doc), m_pView(pView) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(DocIcon());
    setWidget(pView);
    // The view takes the keys whenever its frame is active.
    setFocusProxy(pView);
}

CChildFrame::~CChildFrame() {
    m_bDestroying = true;
    // The view reads the document to its end: it goes before the document.
    if (m_pView) {
        setWidget(nullptr);
        delete m_pView;
        m_pView = nullptr;
    }
    emit frameDestroyed(this);
}
