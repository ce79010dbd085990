// Reports and exports written whole through a temporary file renamed over
// the name (src/fleet/reportfile.cpp on src/platform/files.h): what the
// replacement keeps, and the names that are refused before and at writing.

#include "fleet/reportfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "testmain.h"

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestReportFile : public QObject {
    Q_OBJECT
private slots:
    void replacesWholeAndKeepsTheMode();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
};

// A report replaced keeps its mode and a new one is readable by all (where
// the system has modes); the bytes are exactly those given (LF stays LF)
// and no temporary file is left beside it. Windows renames no file that is
// still open: the temporary file must be closed first.
void TestReportFile::replacesWholeAndKeepsTheMode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fresh = dir.filePath("new.json");
    const QString kept = dir.filePath("old.json");
    QVERIFY(writeBytes(kept, "old report, longer than the new one\n"));
    const bool modes = TestFiles::setPermissionBits(kept, 0640);
    QString error;
    QVERIFY2(checkReportTarget(fresh, &error) && writeFileReplacing(fresh, "{\n}\n", &error), qPrintable(error));
    QVERIFY2(checkReportTarget(kept, &error) && writeFileReplacing(kept, "{\"a\":1}\n", &error), qPrintable(error));
    QCOMPARE(fileBytes(fresh), QByteArray("{\n}\n"));
    QCOMPARE(fileBytes(kept), QByteArray("{\"a\":1}\n"));
    if (modes) {
        // The temporary file is made for its owner only: these come from the replacement.
        QCOMPARE(TestFiles::permissionBits(fresh), 0644);
        QCOMPARE(TestFiles::permissionBits(kept), 0640);
    }
    QCOMPARE(entries(dir.path()), (QStringList{"new.json", "old.json"}));
}

// Checked before the run and again when written: a link (to a file or to
// nothing), a FIFO (no reader: neither call may wait for one), a device and
// a folder are refused, nothing is written through them or made beside
// them, and the link stays a link.
void TestReportFile::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
}

void TestReportFile::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString report = dir.filePath("r.json");
    const QString victim = dir.filePath("victim.txt");
    QString why;
    if (kind == "link") {
        QVERIFY(writeBytes(victim, "precious\n"));
        if (!TestFiles::makeSymlink(victim, report, &why))
            QSKIP(qPrintable(why));
    } else if (kind == "dangling") {
        if (!TestFiles::makeSymlink(victim, report, &why))
            QSKIP(qPrintable(why));
    } else if (kind == "fifo") {
        report = TestFiles::makeFifo(dir.path(), "r.json", &why);
        QVERIFY2(!report.isEmpty(), qPrintable(why));
    } else if (kind == "device") {
        report = TestFiles::endlessDevice();
    } else {
        QVERIFY(QDir().mkdir(report));
    }
    const QStringList planted = entries(dir.path());

    QString error;
    QVERIFY(!checkReportTarget(report, &error));
    QCOMPARE(error, QStringLiteral("not a regular file"));
    error.clear();
    QVERIFY(!writeFileReplacing(report, "{}\n", &error));
    QCOMPARE(error, QStringLiteral("not a regular file"));

    QCOMPARE(entries(dir.path()), planted);
    if (kind == "link")
        QCOMPARE(fileBytes(victim), QByteArray("precious\n"));
    if (kind == "link" || kind == "dangling")
        QVERIFY(QFileInfo(report).isSymLink());
    if (kind == "device") // not renamed over (as root it could be)
        QVERIFY(!QFileInfo(report).isFile());
}

ZP4_TEST_APPLESS_MAIN(TestReportFile)

#include "tst_reportfile.moc"
