// The frame of one map view inside the main window's MDI client.
#pragma once

#include <QMdiSubWindow>

class CTeskApp;
class CTeskDoc;
class CTeskView;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

public:
    // Takes the view as its one widget.
    CChildFrame(CTeskApp& app, CTeskDoc& doc, CTeskView* pView, QWidget* pParent = nullptr);
    // Destroys the view first, then tells the application, which frees the
    // document with its last view.
    ~CChildFrame() override;

    CTeskView* GetView() const { return m_pView; }
    CTeskDoc& GetDocument() const { return m_doc; }

private:
    CTeskApp& m_app;
    CTeskDoc& m_doc;
    CTeskView* m_pView;
};
