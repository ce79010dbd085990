// Reports and exports written whole through a temporary file renamed over
// the name (src/batch/reportfile.cpp on src/platform/files.h): what the
// replacement keeps, and the names that are refused before and at writing.

#include "reportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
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

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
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

// A report replaced keeps its mode and a new one is readable by all, both
// whatever the umask says; the bytes are exactly those given (LF stays LF)
// and no temporary file is left beside it.
void TestReportFile::replacesWholeAndKeepsTheMode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const mode_t oldMask = ::umask(077);
    const QString fresh = dir.filePath("new.json");
    const QString kept = dir.filePath("old.json");
    QVERIFY(writeBytes(kept, "old report, longer than the new one\n"));
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    QString error;
    const bool wroteFresh = CheckReportTarget(fresh, &error) && WriteFileReplacing(fresh, "{\n}\n", &error);
    const bool wroteKept = CheckReportTarget(kept, &error) && WriteFileReplacing(kept, "{\"a\":1}\n", &error);
    ::umask(oldMask);
    QVERIFY2(wroteFresh && wroteKept, qPrintable(error));
    QCOMPARE(fileBytes(fresh), QByteArray("{\n}\n"));
    QCOMPARE(fileBytes(kept), QByteArray("{\"a\":1}\n"));
    QCOMPARE(modeOf(fresh), 0644u);
    QCOMPARE(modeOf(kept), 0640u);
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
    if (kind == "link") {
        QVERIFY(writeBytes(victim, "precious\n"));
        QVERIFY(QFile::link(victim, report));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(victim, report));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(report).constData(), 0600), 0);
    } else if (kind == "device") {
        report = "/dev/null";
    } else {
        QVERIFY(QDir().mkdir(report));
    }
    const QStringList planted = entries(dir.path());

    QString error;
    QVERIFY(!CheckReportTarget(report, &error));
    QCOMPARE(error, QStringLiteral("not a regular file"));
    error.clear();
    QVERIFY(!WriteFileReplacing(report, "{}\n", &error));
    QCOMPARE(error, QStringLiteral("not a regular file"));

    QCOMPARE(entries(dir.path()), planted);
    if (kind == "link")
        QCOMPARE(fileBytes(victim), QByteArray("precious\n"));
    if (kind == "link" || kind == "dangling")
        QVERIFY(QFileInfo(report).isSymLink());
    if (kind == "device") // not renamed over (as root it could be)
        QVERIFY(QFileInfo(report).exists() && !QFileInfo(report).isFile());
}

ZP4_TEST_APPLESS_MAIN(TestReportFile)

#include "tst_reportfile.moc"
