// A fresh folder for each test, removed afterwards, for tests that run the
// program or write files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class CTempFolderTest : public ::testing::Test {
protected:
    // pszPrefix names the folder under the temporary directory, so a folder a
    // crashed test leaves behind tells which suite it came from.
    explicit CTempFolderTest(const char* pszPrefix = "tesk-test") : m_strPrefix(pszPrefix) {}

    void SetUp() override {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / (m_strPrefix + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

    std::filesystem::path m_dir;

private:
    std::string m_strPrefix;
};
