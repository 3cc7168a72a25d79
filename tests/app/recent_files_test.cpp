// The recent-file list's menu texts and its reading of the profile: paths
// shortened for the menu whatever their length, and entries no file system
// would open left out.
#include "QtSettingsStore.h"
#include "RecentFileList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

TEST(RecentFileList, ShortensByDroppingTheFoldersAfterTheRootUntilItFits) {
    const struct {
        const char* pszPath;
        int nMax;
        const char* pszShown;
    } cases[] = {
        {"/home/a/b.mem", 40, "/home/a/b.mem"},                // fits as it is
        {"/a/b/c/d/e.mem", 14, "/a/b/c/d/e.mem"},              // exactly fits
        {"/a/b/c/d/e.mem", 13, "/.../d/e.mem"},                // "..." costs a folder more
        {"/a/b/c/d/e.mem", 11, "/.../e.mem"},                  // every folder goes
        {"/a/b/c/d/e.mem", 5, "/.../e.mem"},                   // too long still: kept whole
        {"root/bbbbbbbbbb/cc/f.sem", 20, "root/.../cc/f.sem"}, // a relative root stays
        {"/x/verylongfilenamethatneverfits.tem", 10, "/.../verylongfilenamethatneverfits.tem"},
        {"maps/verylongfilenamethatneverfits.tem", 10, "maps/verylongfilenamethatneverfits.tem"}, // no folder
        {"/a/bbbbbbbbbbbbbbbbbbbb/c.mem", 12, "/.../c.mem"}, // the only folder goes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AbbreviatePath(QString::fromUtf8(c.pszPath), c.nMax).toStdString(), c.pszShown)
            << c.pszPath << " in " << c.nMax;
    }
}

TEST(RecentFileList, AVeryDeepPathIsShortenedInOnePass) {
    // 20,000 folders: each candidate is summed, not joined, so this is as
    // quick as a short path (joined candidates took 20 s).
    QString strPath;
    for (int i = 0; i < 20000; ++i)
        strPath += QStringLiteral("/d");
    strPath += QStringLiteral("/sheet.mem");
    EXPECT_EQ(AbbreviatePath(strPath, 40),
              QStringLiteral("/.../") + QStringLiteral("d/").repeated(13) + QStringLiteral("sheet.mem"));
}

TEST(RecentFileList, EntriesLongerThanAPathCanBeAreDroppedWhenRead) {
    int nArgc = 1;
    char szName[] = "test";
    char* apArgv[] = {szName, nullptr};
    QCoreApplication app(nArgc, apArgv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CQtSettingsStore store(dir.filePath(QStringLiteral("tesk.ini")));
    const QString strLongest = QStringLiteral("/") + QString(RECENT_FILE_MAX_PATH - 1, QLatin1Char('a'));
    const QString strTooLong = strLongest + QLatin1Char('b');
    ASSERT_TRUE(store.WriteProfileString(RECENT_FILE_SECTION, "File1", QStringLiteral("/maps/a.mem")));
    ASSERT_TRUE(store.WriteProfileString(RECENT_FILE_SECTION, "File2", strTooLong));
    ASSERT_TRUE(store.WriteProfileString(RECENT_FILE_SECTION, "File3", strLongest));
    CRecentFileList list;
    list.ReadList(store);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0), QStringLiteral("/maps/a.mem"));
    EXPECT_EQ(list.GetAt(1), strLongest);
}
