#pragma once
// The tests of one kind (unit, sim, gui, ...) are linked into one executable;
// each test file registers its main function under its own name (the file's
// base name, e.g. "tst_history"), and the executable's main runs the one
// named first on its command line:
//
//     unit_tests tst_history [Qt Test arguments...]
//
// Each CTest entry runs one file's tests in a process of its own, so nothing
// a test leaves behind reaches another file's tests.
//
// A file ends with one of the ZP4_TEST_*MAIN macros below in place of Qt
// Test's QTEST_*MAIN ones, or with ZP4_TEST_CUSTOM_MAIN(argc, argv) { ... }
// for a main function of its own.

#include <QStringList>
#include <QtTest/qtest.h>

// Qt Test's QTRY_* macros without a time-out give a condition 5 s to come
// true: a window of wall-clock time that a loaded machine or a sanitizer
// build can miss although the program does what it should. Here they wait
// for it up to 30 s (the length only matters when a test fails), passing
// through the event loop as Qt's do, and then check it once with the plain
// macro (without Qt's second, doubled wait after a time-out).
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define ZP4_TRY_TIMEOUT 30000
#define ZP4_TRY_WAIT(condition) (void)QTest::qWaitFor([&]() -> bool { return bool(condition); }, ZP4_TRY_TIMEOUT)
#define QTRY_VERIFY(expr)                                                                                             \
    do {                                                                                                              \
        ZP4_TRY_WAIT(expr);                                                                                           \
        QVERIFY(expr);                                                                                                \
    } while (false)
#define QTRY_VERIFY2(expr, messageExpression)                                                                         \
    do {                                                                                                              \
        ZP4_TRY_WAIT(expr);                                                                                           \
        QVERIFY2(expr, messageExpression);                                                                            \
    } while (false)
#define QTRY_COMPARE(expr, expected)                                                                                  \
    do {                                                                                                              \
        ZP4_TRY_WAIT((expr) == (expected));                                                                           \
        QCOMPARE(expr, expected);                                                                                     \
    } while (false)

namespace zp4test {

using MainFunction = int (*)(int argc, char **argv);

// Registers main under the base name of sourceFile.
struct Registration
{
    Registration(const char *sourceFile, MainFunction main);
};

// The arguments that start this executable again as the test now running
// (for a test that runs a copy of itself as a child process).
QStringList selfArguments();

} // namespace zp4test

#define ZP4_TEST_MAIN_WITH(TestObject, ...)                                                                           \
    static int zp4TestMain(int argc, char *argv[])                                                                    \
    {                                                                                                                 \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                            \
        __VA_ARGS__                                                                                                   \
        TestObject tc;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                    \
        return QTest::qExec(&tc, argc, argv);                                                                         \
    }                                                                                                                 \
    static const zp4test::Registration zp4TestRegistration(__FILE__, &zp4TestMain);

// As QTEST_MAIN (QApplication where the widgets are linked, else QGuiApplication
// or QCoreApplication), QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN.
#define ZP4_TEST_MAIN(TestObject) ZP4_TEST_MAIN_WITH(TestObject, QTEST_MAIN_SETUP())
#define ZP4_TEST_GUILESS_MAIN(TestObject) ZP4_TEST_MAIN_WITH(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define ZP4_TEST_APPLESS_MAIN(TestObject) ZP4_TEST_MAIN_WITH(TestObject)

// ZP4_TEST_CUSTOM_MAIN(argc, argv) { ...; return QTest::qExec(&test, argc, argv); }
#define ZP4_TEST_CUSTOM_MAIN(argcName, argvName)                                                                      \
    static int zp4TestMain(int, char **);                                                                             \
    static const zp4test::Registration zp4TestRegistration(__FILE__, &zp4TestMain);                                   \
    static int zp4TestMain(int argcName, char **argvName)
