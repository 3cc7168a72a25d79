// The application object the Qt tests of this program need (fonts, widgets,
// the PDF and SVG engines): made once for the whole program, whichever test
// file is linked first.
#pragma once

#include "kit/QtTestApp.h"

#include <gtest/gtest.h>

class CQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TestApp(); }
};

// An inline variable: registered once however many files include this.
inline ::testing::Environment* const g_pQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new CQtTestEnvironment);
