// Regression tests for faults found by the sanitizer run of the test suite
// and by the fuzz targets. Each case names what was found; they fail in the
// sanitizer build if the fault comes back, and most of them in any build.

#include "core/envsettings.h"

#include <QtTest>

#include <cstddef>
#include <cstdint>
#include "testmain.h"

class TestSanitizerFindings : public QObject {
    Q_OBJECT

private slots:
    // UBSan: "reference binding to misaligned address ... for type 'const
    // float'" when a test compared the settings record's input clock; the
    // record was packed, leaving every field after the two ratios at an odd
    // offset.
    void settingsFieldsCanBeReferenced()
    {
        QVERIFY(alignof(EnvironmentSettings) >= alignof(std::int32_t));
        QCOMPARE(offsetof(EnvironmentSettings, freq) % alignof(float), std::size_t(0));
        QCOMPARE(offsetof(EnvironmentSettings, bpsSpeed) % alignof(std::int32_t), std::size_t(0));
        QCOMPARE(offsetof(EnvironmentSettings, cpuType) % alignof(std::int32_t), std::size_t(0));
        QCOMPARE(offsetof(EnvironmentSettings, romSize) % alignof(std::int32_t), std::size_t(0));
        const EnvironmentSettings settings;
        // What the sanitizer caught: comparisons take their operands by reference.
        QCOMPARE(settings.freq, 1356 / 100.0f);
        QCOMPARE(settings.bpsSpeed, 115200);
        QCOMPARE(settings.cpuType, std::int32_t(CpuRX231));
        QCOMPARE(settings.romSize, 11);
    }
};

ZP4_TEST_GUILESS_MAIN(TestSanitizerFindings)
#include "tst_sanitizerfindings.moc"
