/*
 * Table-driven test of kv::findSharedFile. Each row builds a directory layout in a temporary root,
 * optionally with the shared clip. It then checks which path, if any, is found for a given
 * application directory and the root's build directory.
 */
#include "platform/installpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestInstallPaths : public QObject
{
    Q_OBJECT

private slots:
    void findSharedFile_data();
    void findSharedFile();
};

void TestInstallPaths::findSharedFile_data()
{
    QTest::addColumn<QString>("present"); // a file placed under the temporary root
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("found"); // empty: not found
    const QString clip = QStringLiteral("share/korvanelith/video/Helper.avi");

    QTest::newRow("installed beside bin") << "usr/" + clip << "usr/bin"
                                          << "usr/" + clip;
    QTest::newRow("package unpacked anywhere") << "opt/x/usr/" + clip << "opt/x/usr/bin"
                                               << "opt/x/usr/" + clip;
    QTest::newRow("a tool deep in the build tree") << "build/" + clip << "build/tools/gallery"
                                                   << "build/" + clip;
    // A file in the build tree is not found for a program running outside that tree.
    QTest::newRow("the build tree only for its own programs")
        << "build/" + clip << "usr/bin" << QString();
    // "build2" begins with the build directory's name as a string, yet it lies outside it.
    QTest::newRow("a folder that only begins like the build tree")
        << "build/" + clip << "build2/bin" << QString();
    QTest::newRow("nowhere") << QString() << "usr/bin" << QString();
}

void TestInstallPaths::findSharedFile()
{
    QFETCH(QString, present);
    QFETCH(QString, appDir);
    QFETCH(QString, found);
    QTemporaryDir root;
    // The application directory is made in every row, even when no file is placed.
    QVERIFY(QDir(root.path()).mkpath(appDir));
    if (!present.isEmpty()) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(present).path()));
        QFile file(root.filePath(present));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The build directory is always root/build, whether or not the row created it.
    const QString result = kv::findSharedFile(
        QStringLiteral("video/Helper.avi"), root.filePath(appDir), root.filePath("build"));
    // An empty expectation means findSharedFile must return an empty string.
    QCOMPARE(result, found.isEmpty() ? QString() : root.filePath(found));
}

QTEST_GUILESS_MAIN(TestInstallPaths)
#include "tst_installpaths.moc"
