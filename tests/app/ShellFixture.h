// The shell under test: a settings store in a folder of the test, the
// message boxes collected instead of shown, and the application object
// started as the command line would start it.
#pragma once

#include "ChildFrame.h"
#include "CommandLine.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "QtSettingsStore.h"
#include "QtTestApp.h"
#include "TeskApp.h"
#include "TeskView.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline QString SamplePath(const char* pszName) {
    return QStringLiteral(TESK_SAMPLES_DIR "/") + QString::fromUtf8(pszName);
}

inline const char* const GRID_SAMPLE = "hokkaido-634255.mem";
inline const char* const BOUNDARY_SAMPLE = "tokyo-bay-5339.mby";

// The visible items of a menu: texts, "-" for separators, "(grayed)" after
// a disabled one.
inline QStringList MenuItems(QMenu* pMenu) {
    QStringList items;
    // A null menu gives an empty list, the same result as a menu without visible items.
    if (!pMenu) return items;
    for (QAction* pAction : pMenu->actions()) {
        if (!pAction->isVisible()) continue;
        if (pAction->isSeparator()) {
            items.push_back(QStringLiteral("-"));
        } else {
            items.push_back(pAction->text() +
                            (pAction->isEnabled() ? QString() : QStringLiteral(" (grayed)")));
        }
    }
    return items;
}

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets need the QApplication, so it comes before the application object.
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_pStore = std::make_unique<CQtSettingsStore>(m_dir.filePath(QStringLiteral("tesk.ini")));
        // The hook captures this fixture, so TearDown has to put the old one back before the
        // fixture is destroyed.
        m_oldHook = SetMessageBoxHook([this](QWidget*, const QString& str) { m_messages.push_back(str); });
        m_pApp = std::make_unique<CTeskApp>(*m_pStore);
    }
    void TearDown() override {
        // The application goes first, then the deletions it posted are run while the hook still
        // collects messages.
        m_pApp.reset();
        FlushEvents();
        SetMessageBoxHook(m_oldHook);
    }

    bool Start(const std::vector<std::string>& args = {}) {
        std::vector<const char*> argv{"tesk"};
        // The pointers borrow from args, which outlives the InitInstance call.
        for (const std::string& str : args)
            argv.push_back(str.c_str());
        const bool bStarted =
            m_pApp->InitInstance(ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
        FlushEvents();
        return bStarted;
    }
    // Dereferences the main frame unchecked, so one must exist by now.
    CMainFrame& Frame() { return *m_pApp->GetMainFrame(); }
    CChildFrame* Open(const QString& strPath) {
        CChildFrame* pFrame = m_pApp->OpenDocumentFile(strPath);
        FlushEvents();
        return pFrame;
    }
    QString TempFile(const QString& strName, const QByteArray& bytes) {
        const QString strPath = m_dir.filePath(strName);
        QFile f(strPath);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file object is closed on return, which flushes the bytes before the caller opens the
        // path.
        return strPath;
    }
    QString CopyOfSample(const char* pszSample, const QString& strName) {
        const QString strPath = m_dir.filePath(strName);
        // QFile::copy does not overwrite, so each copy within a test needs a name of its own.
        EXPECT_TRUE(QFile::copy(SamplePath(pszSample), strPath));
        return strPath;
    }
    // The view of a frame, at a size of its own and painted once.
    CTeskView* PaintedView(CChildFrame* pFrame, QSize szFrame = QSize(420, 340)) {
        pFrame->showNormal();
        pFrame->resize(szFrame);
        // The resize has to reach the view before UpdateBackBuffer, or the picture could be of the
        // earlier size.
        FlushEvents();
        CTeskView* pView = pFrame->GetView();
        pView->UpdateBackBuffer();
        return pView;
    }

    // Declared first and so destroyed last: the folder outlives the store whose file lies in it.
    QTemporaryDir m_dir;
    std::unique_ptr<CQtSettingsStore> m_pStore;
    std::unique_ptr<CTeskApp> m_pApp;
    QStringList m_messages;
    MessageBoxHook m_oldHook;
};
