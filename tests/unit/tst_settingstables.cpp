// The serial speed and ROM size tables the settings, the search, the X-Port
// speed change and the image's user area are read from.

#include "core/envsettings.h"

#include <QtTest>
#include "testmain.h"

// Checks the lookups by index into the serial speed and ROM size tables, including the indexes
// just outside each end. Each _data slot fills rows that Qt Test feeds one at a time to the slot
// of the same name, so the QFETCH names and types must match the columns. The rows spell out the
// expected values, so a reordered or changed table entry fails here.
class TestSettingsTables : public QObject {
    Q_OBJECT

private slots:
    void serialSpeeds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<QString>("label");
        QTest::newRow("9600") << 0 << 9600 << " 9600bps";
        QTest::newRow("19200") << 1 << 19200 << " 19.2kbps";
        QTest::newRow("38400") << 2 << 38400 << " 38.4kbps";
        QTest::newRow("57600") << 3 << 57600 << " 57.6kbps";
        QTest::newRow("115200") << 4 << 115200 << " 115.2kbps";
        // A bit rate of 0 marks an index outside the table; the test then expects a null entry and
        // doesn't compare the label.
        QTest::newRow("below") << -1 << 0 << QString();
        QTest::newRow("above") << 5 << 0 << QString();
    }
    void serialSpeeds()
    {
        QFETCH(int, index);
        QFETCH(int, bitRate);
        QFETCH(QString, label);
        QCOMPARE(speedIndexToBitRate(index), bitRate);
        const SerialSpeed *s = serialSpeedAt(index);
        // The two lookups must agree: an entry exists exactly when the bit rate is not 0.
        QCOMPARE(s != nullptr, bitRate != 0);
        if (s) {
            QCOMPARE(int(s->index), index);
            QCOMPARE(QString::fromLatin1(s->label), label);
        }
    }

    // Sizes without a user area of their own, and indexes outside the list,
    // count as 64K.
    void romSizes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("item");
        QTest::addColumn<uint>("userAreaStart");
        QTest::newRow("4K") << 0 << "4K" << 0xFFFF0000u;
        QTest::newRow("24K") << 4 << "24K" << 0xFFFF0000u;
        // A user area ends at the top of the 32-bit address space, so its start is 2^32 minus the
        // size: 32K is 0x8000, giving 0xFFFF8000.
        QTest::newRow("32K") << 5 << "32K" << 0xFFFF8000u;
        QTest::newRow("48K") << 6 << "48K" << 0xFFFF4000u;
        QTest::newRow("64K") << 7 << "64K" << 0xFFFF0000u;
        QTest::newRow("96K") << 8 << "96K" << 0xFFFE8000u;
        QTest::newRow("128K") << 9 << "128K" << 0xFFFE0000u;
        // Its own size would give 0xFFFD0000; the 64K start is expected instead.
        QTest::newRow("192K") << 10 << "192K" << 0xFFFF0000u;
        QTest::newRow("256K") << 11 << "256K" << 0xFFFC0000u;
        QTest::newRow("320K") << 12 << "320K" << 0xFFFF0000u;
        QTest::newRow("384K") << 13 << "384K" << 0xFFFA0000u;
        QTest::newRow("512K") << 14 << "512K" << 0xFFF80000u;
        QTest::newRow("768K") << 15 << "768K" << 0xFFF40000u;
        QTest::newRow("1M") << 16 << "1M" << 0xFFF00000u;
        QTest::newRow("1.5M") << 17 << "1.5M" << 0xFFE80000u;
        QTest::newRow("2M") << 18 << "2M" << 0xFFE00000u;
        QTest::newRow("below") << -1 << QString() << 0xFFFF0000u;
        QTest::newRow("above") << 19 << QString() << 0xFFFF0000u;
    }
    void romSizes()
    {
        QFETCH(int, index);
        QFETCH(QString, item);
        QFETCH(uint, userAreaStart);
        QCOMPARE(userAreaStartFor(index), std::uint32_t(userAreaStart));
        const QStringList &items = romSizeItems();
        // With 19 items the last valid index is 18, which makes the row with 19 the first one past
        // the end.
        QCOMPARE(items.size(), 19);
        // The range check keeps at() from being called with -1 or 19; those rows compare two empty
        // strings.
        QCOMPARE(index >= 0 && index < items.size() ? items.at(index) : QString(), item);
    }
};

ZP4_TEST_GUILESS_MAIN(TestSettingsTables)
#include "tst_settingstables.moc"
