// Writes the icons of the desktop integration as PNG files, drawn by the
// same code as the window's: tesk_artwork OUTDIR
//   OUTDIR/hicolor/NxN/apps/tesk.png
//   OUTDIR/hicolor/NxN/mimetypes/application-x-tesk-document.png
//   OUTDIR/logo.png (the 192 x 96 logo, for the documentation)
#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tesk_artwork OUTDIR\n");
        return 2;
    }
    // Drawing needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int nArgc = 1;
    QGuiApplication app(nArgc, argv);
    const QString strOut = QString::fromLocal8Bit(argv[1]);
    bool bOk = true;
    auto save = [&](const QImage& image, const QString& strPath) {
        QDir().mkpath(QFileInfo(strPath).path());
        if (!image.save(strPath, "PNG")) {
            std::fprintf(stderr, "tesk_artwork: cannot write %s\n", strPath.toLocal8Bit().constData());
            bOk = false;
        }
    };
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString strSize = QStringLiteral("%1x%1").arg(n);
        save(AppIconImage(n), strOut + QStringLiteral("/hicolor/%1/apps/tesk.png").arg(strSize));
        save(DocIconImage(n),
             strOut + QStringLiteral("/hicolor/%1/mimetypes/application-x-tesk-document.png").arg(strSize));
    }
    save(LogoImage(1.0), strOut + QStringLiteral("/logo.png"));
    return bOk ? 0 : 1;
}
