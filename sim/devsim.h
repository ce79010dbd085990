#pragma once
// Device simulator of the X-Port LAN module and the R/W module behind it.
// Public API used by the program's tests, the benchmarks and the demo.
// The simulator is written from the device's point of view and shares no
// protocol code with the program.
//
// The API below is a contract: it may be extended, but these names and
// meanings stay.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace devsim {

// What a fault rule reacts to ("at the n-th event of this kind").
enum class EventKind {
    TcpConnect,
    UdpQuery,        // setup query 00 00 00 F8
    UdpWrite,        // setup write 00 00 00 FD
    RwOperationMode, // R/W 'N' 0x00/0x10 operation mode
    RwRomVersion,
    RwModelName,
    RwProgMode,
    RwEeprom,        // any EEPROM command
    BitRateMatch,    // a 0x00 byte of bit-rate matching
    BootDeviceSelect,
    BootClockMode,
    BootNewBitRate,
    BootConfirm,     // the 0x06 confirmation at the new bit rate
    BootStateTransition, // 0x40
    BootIdCode,      // 0x60
    BootBlankCheck,  // 0x4C / 0x4D
    BootSelectErase, // 0x48
    BootEraseBlock,  // 0x58 / 0x59 (not the end forms)
    BootSelectProgram, // 0x42 / 0x43
    BootProgram,     // 0x50 with data (not the end form)
    BootMemoryRead,  // 0x52 / 0xFF
    BootInquiry,     // any inquiry 0x20..0x2B, 0x4F
    BootCrc,         // 0x9F
    BootRestart,     // 0x9D
    BootOther,       // any other boot-mode command
};

enum class FaultAction {
    CloseConnection, // drop the TCP connection instead of answering
    Silent,          // swallow the command, answer nothing
    ErrorReply,      // answer with the command's error reply carrying `code`
    CorruptByte,     // answer normally but flip one byte of the reply (`code` = XOR mask, default 0x01)
    Delay,           // answer normally after `delayMs`
    PowerCycle,      // the module loses power: restarts into the application when valid, else the boot program
    UdpSilent,       // no UDP reply
    UdpLate,         // UDP reply `delayMs` late
    UdpForeign,      // UDP reply sent from another address (127.0.0.3 by default)
    UdpForged,       // a forged UDP reply from the X-Port's own address and port before the true one
                     // (`code` 0: a new one each time; else the same one, the reply XOR `code`)
    KeepOldData,     // an EEPROM write is acknowledged but not stored (other EEPROM commands as usual)
};

struct FaultRule {
    EventKind event = EventKind::TcpConnect;
    int nth = 1;                 // 1 = the first such event after the rule was added
    FaultAction action = FaultAction::Silent;
    std::uint8_t code = 0;       // error code, or XOR mask for CorruptByte
    int delayMs = 0;
    bool repeat = false;         // apply to every event from the n-th on
};

struct SimConfig {
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.2"));
    std::uint16_t tcpPort = 10777;
    std::uint16_t udpPort = 30718;
    QHostAddress foreignAddress = QHostAddress(QStringLiteral("127.0.0.3")); // for UdpForeign
    // 1.0 = real serial timing (10 bits a byte); 0 = no pacing at all;
    // 0.01 = a hundred times faster. Device times scale with it too.
    double timeScale = 1.0;
    int cpuType = 5;             // 5 RX231, 6 RX630, 7 RX63T
    int romSizeKB = 256;         // user area = the top romSizeKB of the address space
    int appBitRate = 19200;      // speed of the R/W application firmware
    std::uint8_t xportSpeedCode = 0x1; // X-Port's serial speed code at start (0x1 = 19,200)
    QByteArray progGuard = "135792468";
    QByteArray idCodeA = "EZP4USERBOOT0001"; // 45 5A 50 34 55 53 45 52 42 4F 4F 54 30 30 30 31
    QByteArray idCodeB = "EZP4FACTORY00002"; // 45 5A 50 34 46 41 43 54 4F 52 59 30 30 30 30 32
    int acceptedIdCode = 0;      // 0 = A, 1 = B, -1 = neither
    bool idCodeRequired = true;  // state transition answers 0x16 (else 0x26 / 0x06 on RX231)
    QByteArray modelName = "B460     ";
    QByteArray romVersion = "VER1.00  ";   // version of the firmware in flash at start
    int versionOffset = 0x100;   // where a flashed image carries its version text
    int restartDelayMs = 300;    // program mode / restart / power cycle to ready
    // After an accepted setup write the X-Port restarts its serial channel:
    // it drops the TCP client and refuses connections this long (scaled).
    // Inside the 1,000 ms a host has to wait after the acknowledgement.
    int xportRestartMs = 600;
    int programUnitUs = 2000;    // device time per 256-byte programming unit
    int eraseBlockUs = 10000;    // device time per erased block
    bool startInBootProgram = false; // as after an interrupted update
    QString tracePath;           // JSON-lines trace file, empty = none
};

// Which of its programs the module runs.
enum class RunningProgram {
    Application, // the application firmware answers R/W command frames
    BootProgram, // the boot program answers the boot-mode protocol
    Restarting,  // between a restart (program mode, 0x9D, power cycle) and ready
};

// The module's true state, for judging what a host claims after a run.
struct ModuleState {
    RunningProgram program = RunningProgram::Application;
    bool restartingIntoBoot = false;  // while Restarting: the program that will come up
    std::uint8_t bootStateCode = 0;   // boot program: as its status inquiry reports it
    QString bootState;                // the same in words ("matching the bit rate", ...)
    std::uint8_t bootErrorCode = 0;
    // The module would start its application: the region is not blank and
    // every erasure and programming since has been closed by the
    // programming end form.
    bool appValid = false;
    QByteArray version;               // 9 characters the application reports as its ROM version
    std::uint16_t flashCrc = 0;       // CRC-16/X-25 of the application region, as 0x9F answers
    std::uint32_t userAreaStart = 0;
    std::uint32_t applicationEnd = 0; // last address of the application region
    QByteArray flash;                 // the whole user area, lowest address first
    bool runsApplication() const { return program == RunningProgram::Application; }
    // The application region of the flash (what an image's CRC window covers).
    QByteArray application() const { return flash.left(int(applicationEnd - userAreaStart + 1)); }
};

struct Counters {
    QMap<QString, int> framesPerCommand; // decoded command name -> count
    qint64 bytesToDevice = 0;            // serial bytes PC -> module
    qint64 bytesFromDevice = 0;          // serial bytes module -> PC
    qint64 deviceTimeUs = 0;             // simulated programming/erase time
    qint64 wireTimeUs = 0;               // serial time of all bytes at their line speed
};

class DeviceSimulator : public QObject {
    Q_OBJECT
public:
    explicit DeviceSimulator(const SimConfig &config, QObject *parent = nullptr);
    ~DeviceSimulator() override;

    bool start(QString *error = nullptr); // listen on TCP and UDP
    void stop();
    const SimConfig &config() const;

    // Fault rules: from the API or from a file (one rule per line:
    // "<event> <nth> <action> [code=HH] [delay=MS] [repeat]"; '#' comments).
    void addFault(const FaultRule &rule);
    bool loadFaults(const QString &path, QString *error = nullptr);
    void clearFaults();

    // State for assertions.
    QByteArray flash() const;            // the whole user area, lowest address first
    void setFlash(const QByteArray &userArea);
    std::uint32_t userAreaStart() const;
    bool inBootProgram() const;          // false = application firmware runs
    std::uint8_t xportSpeedCode() const; // current X-Port serial speed code
    int uartBitRate() const;             // speed the module's UART runs at now
    QByteArray eeprom() const;           // 124 bytes as the whole-EEPROM read returns them
    QByteArray lastSetupWrite() const;   // 120-byte record of the last accepted setup write
    QStringList traceLines() const;      // JSON lines, oldest first
    Counters counters() const;
    void resetCounters();
    int tcpConnections() const;          // accepted connections so far
    int udpDatagrams() const;            // datagrams received so far
    qint64 tcpBytesIn() const;           // bytes read from TCP clients so far
    void powerCycle();

    // Additions beyond the first contract.
    void loadImage(const QByteArray &image); // a raw image from the user area's start: fills the
                                             // application region only (the top 16 KB stay the boot program)
    bool isRunning() const;                  // false while the module restarts
    // The module runs, holds no partial frame, is doing no command, and no
    // byte is on the serial line either way: what was sent has been taken.
    bool settled() const;
    std::uint8_t bootStateCode() const;      // as the boot program status inquiry reports it
    std::uint8_t bootErrorCode() const;
    QByteArray factoryEeprom() const;        // 124 bytes as area 0xFE reads
    QByteArray setupRecord() const;          // the X-Port's 120-byte setup record now
    std::uint16_t tcpPort() const;           // ports actually bound (config port 0 = any)
    std::uint16_t udpPort() const;
    std::uint16_t flashCrc() const;          // what 0x9F would answer now
    bool writeFlashDump(const QString &path, QString *error = nullptr) const;
    QString summary() const;                 // state and counters, readable

    // The module's true state after (or during) a run, and the same as a
    // JSON object (the flash as its CRC and SHA-256, and the dump file's
    // name when one is given).
    ModuleState moduleState() const;
    QByteArray moduleStateJson(const QString &flashDumpPath = QString()) const;
    bool writeModuleState(const QString &path, const QString &flashDumpPath = QString(),
                          QString *error = nullptr) const;
    bool xportRestarting() const;            // the serial channel is down after a setup write

signals:
    void traced(const QString &jsonLine);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace devsim
