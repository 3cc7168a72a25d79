// The application object the Qt tests of this program need (fonts, widgets,
// the PDF and SVG engines): made once for the whole program, whichever test
// file is linked first.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

class CQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int nArgc = 1;
        static char szName[] = "test_viewqt";
        static char* apArgv[] = {szName, nullptr};
        m_pApp = std::make_unique<QApplication>(nArgc, apArgv);
    }
    void TearDown() override { m_pApp.reset(); }

private:
    std::unique_ptr<QApplication> m_pApp;
};

// An inline variable: registered once however many files include this.
inline ::testing::Environment* const g_pQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new CQtTestEnvironment);
