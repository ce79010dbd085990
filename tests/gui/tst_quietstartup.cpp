// What the window's start-up and its sounds say on the terminal: nothing
// about a missing runtime directory, and about a missing audio device one
// line, once, in the program's own words.

#include "gui/runtimedir.h"
#include "gui/soundplayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"
#include "testmain.h"

namespace {

QStringList g_qtMessages;

void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_qtMessages << text; }

// Sets or unsets an environment variable for one test, then puts it back.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray value_;
};

} // namespace

class QuietStartupTest : public QObject {
    Q_OBJECT
private slots:
    void runtimeDirectory_data();
    void runtimeDirectory();
    void runtimeDirectoryGiven();
    void soundThatCannotPlay();
};

void QuietStartupTest::runtimeDirectory_data()
{
    QTest::addColumn<QString>("existing"); // what is at <temp>/runtime-<user> before
    QTest::addColumn<bool>("used");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("private directory") << "dir700" << true;
    QTest::newRow("open directory") << "dir755" << true; // ours: closed to others
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a link to a directory") << "link" << false;
}

void QuietStartupTest::runtimeDirectory()
{
    QFETCH(QString, existing);
    QFETCH(bool, used);
#ifdef Q_OS_WIN
    QSKIP("Windows has no runtime directory to prepare (runtimeDirectoryGiven checks that none is used)");
#endif
    EnvGuard runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    // The user name comes from the password database: learn the path from a first call.
    const QString target = [&] {
        const QString probe = prepareRuntimeDirectory();
        QDir(probe).removeRecursively();
        qunsetenv("XDG_RUNTIME_DIR");
        return probe;
    }();
    QVERIFY2(target.startsWith(temp.path() + "/runtime-"), qPrintable(target));
    QVERIFY(!QFile::exists(target));

    if (existing == "dir700" || existing == "dir755") {
        QVERIFY(QDir().mkdir(target));
        QVERIFY(TestFiles::setPermissionBits(target, existing == "dir700" ? 0700 : 0755));
    } else if (existing == "file") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (existing == "link") {
        QVERIFY(QDir().mkdir(temp.filePath("elsewhere")));
        QString why;
        QVERIFY2(TestFiles::makeSymlink(temp.filePath("elsewhere"), target, &why), qPrintable(why));
    }

    const QString dir = prepareRuntimeDirectory();
    if (used) {
        QCOMPARE(dir, target);
        QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), target);
        QCOMPARE(TestFiles::permissionBits(target), 0700);
    } else {
        QCOMPARE(dir, QString());
        QVERIFY(!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    }
}

void QuietStartupTest::runtimeDirectoryGiven()
{
    EnvGuard runtime("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
#ifdef Q_OS_WIN
    // Qt's Windows platform wants none: none is used, given or not, and the
    // environment is left as it is.
    QCOMPARE(prepareRuntimeDirectory(), QString());
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(prepareRuntimeDirectory(), QString());
    QVERIFY(!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
#else
    QCOMPARE(prepareRuntimeDirectory(), QStringLiteral("/run/user/4242"));
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
#endif
}

void QuietStartupTest::soundThatCannotPlay()
{
    QStringList reports;
    SoundPlayer player(nullptr, [&](const QString &line) { reports << line; });
    g_qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (int i = 0; i < 3; ++i) {
        player.play(QStringLiteral("qrc:/WAVE/SOUND_RING5"));
        player.play(QStringLiteral("qrc:/WAVE/SOUND_ALARM1"));
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);

    // Qt's own audio warnings never reach the terminal...
    QVERIFY2(g_qtMessages.isEmpty(), qPrintable(g_qtMessages.join('\n')));
    // ...and a sound that cannot play is told once, however often it is due.
    if (player.usable()) {
        QCOMPARE(reports, QStringList());
    } else {
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.constFirst().contains("結果の音を鳴らせません"));
    }
}

ZP4_TEST_MAIN(QuietStartupTest)
#include "tst_quietstartup.moc"
