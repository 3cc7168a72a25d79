// The frame of one map view inside the main window's MDI client.
#pragma once

#include <QMdiSubWindow>
#include <QString>

class CTeskDoc;
class CTeskView;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

public:
    // Takes the view as its one widget.
    CChildFrame(CTeskDoc& doc, CTeskView* pView, QWidget* pParent = nullptr);
    // Destroys the view first, then signals frameDestroyed, on which the
    // application frees the document with its last view.
    ~CChildFrame() override;

    CTeskView* GetView() const { return m_pView; }
    CTeskDoc& GetDocument() const { return m_doc; }
    // The document's file name, as the main window's title shows it (the
    // frame's own title may carry a window number, "name:2").
    const QString& GetDocTitle() const { return m_strDocTitle; }
    void SetDocTitle(const QString& strTitle) { m_strDocTitle = strTitle; }
    // True from the start of the frame's destruction on: such a frame is
    // nobody's active frame any more.
    bool IsDestroying() const { return m_bDestroying; }

signals:
    void frameDestroyed(CChildFrame* pFrame);

private:
    CTeskDoc& m_doc;
    CTeskView* m_pView;
    QString m_strDocTitle;
    bool m_bDestroying = false;
};
