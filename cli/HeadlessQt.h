// The Qt application object the PDF and SVG painters need, for the headless
// commands: made once, on the main thread, before any worker starts, and on
// the offscreen platform unless QT_QPA_PLATFORM names another. Qt's notice
// that XDG_RUNTIME_DIR is not set (it picks a folder of its own and works
// on) is kept off stderr: a normal run prints nothing but its own messages.
#pragma once

#include <memory>

class QGuiApplication;

// Keeps Qt's XDG_RUNTIME_DIR notice off stderr and passes every other
// message on; for any run that makes its own application object (the
// window printing from the command line). Call before making it.
void InstallQtNoticeFilter();

class CHeadlessQt {
public:
    // Makes the application object when there is none yet.
    CHeadlessQt();
    ~CHeadlessQt();
    CHeadlessQt(const CHeadlessQt&) = delete;
    CHeadlessQt& operator=(const CHeadlessQt&) = delete;

private:
    std::unique_ptr<QGuiApplication> m_pApp;
};
