// The Qt application object the PDF and SVG painters need, for the headless
// commands: made once, on the main thread, before any worker starts, and on
// the offscreen platform unless QT_QPA_PLATFORM names another. Qt's notice
// that XDG_RUNTIME_DIR is not set (it picks a folder of its own and works
// on) is kept off stderr: a normal run prints nothing but its own messages.
#pragma once

#include <memory>

class QGuiApplication;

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
