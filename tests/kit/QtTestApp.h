// The one QApplication of a Qt test program (offscreen when no platform is
// set), made on first use and kept to the end of the program: widgets of
// static lifetime in Qt itself may still need it at exit.
#pragma once

#include <QApplication>

inline QApplication& TestApp() {
    static QApplication* s_pApp = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int s_nArgc = 1;
        static char s_szName[] = "tesk_test";
        static char* s_apArgv[] = {s_szName, nullptr};
        return new QApplication(s_nArgc, s_apArgv);
    }();
    return *s_pApp;
}
