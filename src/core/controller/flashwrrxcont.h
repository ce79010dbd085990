#pragma once
// TFlashWrRXCont: the communication controller. One instance per program,
// created by the main window (or the batch front end) and reachable through
// the program-wide pointer FlashWrRXCont. Its operations are spread over
// files by concern:
//   link.cpp          TCP link, receive ring, waits, log sink
//   rwcommands.cpp    R/W module command frames
//   eeprom.cpp        EEPROM maintenance commands
//   bootframing.cpp   boot-mode checksum and waits
//   bootsetup.cpp     bit-rate matching, selections, new bit rate, ID code
//   inquiries.cpp     boot-mode inquiries
//   bootcommands.cpp  program, erase, read, check, lock-bit, restart
//   image.cpp         image buffer, embedded image, CRC
//   loaders.cpp       Intel HEX and S-record loaders
//   engine.cpp        erase, write and verify engine
//   discovery.cpp     search for the R/W module at start-up
// The X-Port speed exchange is in ../xport/.

#include "../envsettings.h"
#include "../xport/udpportguard.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class IView;
class QTcpSocket;

struct tagTCPIPPara {
    std::int32_t ServerPort = 0; // stored only; the link never listens
    std::int32_t IPMode = 0;     // 0 = PC is TCP client, 1 = server (stored only)
    std::int32_t ClientPort = 0; // X-Port's TCP port
    QString IPAddress;           // X-Port's dotted IPv4 address
};

class TFlashWrRXCont : public QObject {
    Q_OBJECT
public:
    static constexpr int RxRingSize = 16384;
    static constexpr int RxChunk = 1024;          // bytes taken per read event
    static constexpr int ResponseBufferSize = 1280;
    static constexpr int FramedBufferSize = 258;  // largest framed response
    static constexpr int UnitSize = 256;

    // Time-outs in milliseconds.
    static constexpr int RwCommandTimeout = 1000;
    static constexpr int ProgModeTimeout = 1500;
    static constexpr int BootCommandTimeout = 1000;
    static constexpr int MemoryReadTimeout = 3000;

    TFlashWrRXCont(QObject *owner, IView *view, const TEnvSettings &settings);
    ~TFlashWrRXCont() override;

    IView *View() const { return view_; }

    // ---- Log sink (link.cpp) ---------------------------------------------
    void AddLog(const QString &text, bool force);

    // ---- TCP link and receive ring (link.cpp) -----------------------------
    bool IsLinkOpen() const;
    bool OpenLink();
    void CloseLink();
    bool WaitLinkState(bool wantOpen);
    void SetLinkSpeed(int speedIndex);
    // Sends `count` bytes after emptying the ring. The transmit log shows
    // bytes [maskFrom, maskFrom + maskCount) as "**" (secrets).
    int SendBytes(const std::uint8_t *data, int count, int maskFrom = -1, int maskCount = 0);
    int RxCount() const;
    std::uint8_t RxGetByte();
    std::uint8_t RxPeek(int cell) const;
    void RxFlush();
    bool WaitRx(int timeoutMs, int count);
    // Test and fuzzing seam: stores `count` bytes as the socket's read
    // events would (in events of at most RxChunk bytes, with the receive
    // log line and the wake-up of a running wait), with no socket at all.
    // Called from the event loop inside a wait, after the command's
    // SendBytes has emptied the ring, the bytes are that command's reply.
    void InjectReceived(const std::uint8_t *data, int count);
    // Hex dump "02 00 4F " with secrets masked; shared by every transmit log line.
    static QString HexBytes(const std::uint8_t *data, int count, int maskFrom = -1, int maskCount = 0);

    // ---- X-Port UDP speed exchange (../xport/xportudp.cpp) ----------------
    bool SetXPortSerialSpeed(int speedIndex, const QString &address);
    // Takes the machine-wide guard of LocalUdpPort (none is needed for port
    // 0, any free port) and keeps it for the controller's life. False when
    // another copy of the program holds it, with the user's explanation.
    bool ClaimUdpPort(QString *why);

    // ---- Device configuration (image.cpp) ---------------------------------
    void SetDeviceConfig(int cpuType, int romSizeIndex);

    // ---- R/W command frames (rwcommands.cpp) ------------------------------
    static std::uint8_t RwFrameSum(const std::uint8_t *frame);
    bool GetRomVersion(bool show);
    bool GetModelName(bool show);
    bool SetOperationMode(bool flag, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                          std::uint16_t value);
    bool SetProgMode();
    bool ProbeRw();
    bool WaitRwResponse(int count);
    // The reply to GetRomVersion / GetModelName (see rwcommands.cpp).
    enum class TextReply { Ok, Timeout, Malformed };
    TextReply WaitTextReply(int timeoutMs, char *text); // text: 10 bytes
    void LogMalformedReply();
    // Puts STX, 0x00, letter and N around the `n` data bytes at frame[4]
    // and appends ETX, the sum and CR; returns the frame length n + 7.
    int BuildRwFrame(std::uint8_t *frame, std::uint8_t letter, int n);
    // With the transmit log on: the title, then the frame dump (forced for
    // the ROM version request); bytes [maskFrom, maskFrom + maskCount) as "**".
    void LogRwFrame(const QString &title, const std::uint8_t *frame, int length, bool forceDump,
                    int maskFrom = -1, int maskCount = 0);

    // ---- EEPROM maintenance (eeprom.cpp) ----------------------------------
    bool EepromInitCmd(bool scanMode);
    bool EepromReadCmd(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer);
    bool EepromWriteCmd(std::uint8_t area, std::uint8_t count, const std::uint8_t *words);

    // ---- Boot-mode framing and waits (bootframing.cpp) --------------------
    static std::uint8_t BootSum(const std::uint8_t *data, int count);
    bool WaitAck(std::uint8_t expected, int timeoutMs);
    // `buffer` must hold FramedBufferSize bytes.
    bool WaitResponse(std::uint8_t code, int timeoutMs, std::uint8_t *buffer, int &length);
    bool WaitLongResponse(std::uint8_t code, int timeoutMs, int &length);
    bool WaitStatusByte(int timeoutMs, std::uint8_t &value);
    bool SendCommand(std::uint8_t command, std::uint8_t expected);
    bool Inquire(std::uint8_t command, std::uint8_t code, std::uint8_t *buffer, int &length);
    // Empties the ring and sends a boot-mode frame in one SendBytes call.
    void SendBootFrame(const std::uint8_t *frame, int count, int maskFrom = -1, int maskCount = 0);

    // ---- Boot-mode set-up (bootsetup.cpp) ---------------------------------
    bool MatchBitRate();
    bool SelectDevice(const char *code); // 4 characters
    bool SelectClockMode(std::uint8_t mode);
    bool SelectNewBitRate(std::uint16_t bitRate100, std::uint16_t frequency100, std::uint8_t ratio1,
                          std::uint8_t ratio2);
    bool StartBootSession();
    bool EnterProgEraseState(std::uint8_t &status);
    bool SendIdCode(const std::uint8_t *idCode, bool secret = true); // 16 bytes
    bool CheckIdCode(bool cpuProg);

    // ---- Inquiries (inquiries.cpp); buffers hold FramedBufferSize bytes ---
    bool InquireSupportedDevices(std::uint8_t *buffer, int &length);
    bool InquireClockModes(std::uint8_t *buffer, int &length);
    bool InquireMultiplicationRatios(std::uint8_t *buffer, int &length);
    bool InquireOperatingFrequencies(std::uint8_t *buffer, int &length);
    bool InquireUserBootArea(std::uint8_t *buffer, int &length);
    bool InquireUserArea(std::uint8_t *buffer, int &length);
    bool InquireWriteSize(std::uint8_t *buffer, int &length);
    bool InquireDataAreaAvailability(std::uint8_t *buffer, int &length);
    bool InquireDataArea(std::uint8_t *buffer, int &length);
    bool InquireBootProgramStatus(std::uint8_t *buffer, int &length);

    // ---- Program, erase, read, check, lock bits (bootcommands.cpp) --------
    bool SelectUserBootAreaProgram();
    bool SelectUserAreaProgram();
    bool Program256(std::uint32_t address, const std::uint8_t *data);
    bool SelectErase();
    bool EraseBlock(std::uint8_t block);
    bool EraseBlockAt(std::uint32_t address);
    bool ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t size, int &length,
                    bool cpuProg);
    bool UserBootAreaSumCheck(std::uint8_t *buffer, int &length);
    bool UserAreaSumCheck(std::uint8_t *buffer, int &length);
    bool DataAreaSumCheck(std::uint8_t *buffer, int &length);
    bool UserBootAreaBlankCheck();
    bool UserAreaBlankCheck();
    bool ReadLockBitStatus(std::uint32_t address, std::uint8_t &status);
    bool ProgramLockBit(std::uint32_t address);
    bool EnableLockBit();
    bool DisableLockBit();
    bool RestartRwModule();

    // ---- Image and CRC (image.cpp) ----------------------------------------
    void ClearImage();
    void LoadEmbeddedImage();
    static std::uint16_t CalcCrc16(const std::uint8_t *data, int count);
    std::uint16_t CalcImageCrc() const;
    // Bytes the buffer holds: at least the user area. The buffer only grows,
    // so after a change to a smaller ROM size it holds more than the area
    // (and a change back loses nothing); the CRC, the engine and the loaders
    // use AreaSize() bytes of it.
    int ImageSize() const { return ImageBuffer.size(); }
    // Bytes of the user area [UserAreaStart, UserAreaEnd].
    qint64 AreaSize() const;

    // ---- File loaders (loaders.cpp) ---------------------------------------
    bool LoadImageFile(const QString &path);
    bool LoadHexFile(const QString &path);
    bool LoadMotFile(const QString &path);
    bool ParseIntelHex(const QStringList &lines);
    bool ParseSRecord(const QStringList &lines);
    static std::int32_t HexToInt(const QString &text);

    // ---- Erase, write and verify engine (engine.cpp) ----------------------
    bool EraseUserArea(bool cpuProg);
    bool WriteImage(bool showAddress, bool cpuProg);
    bool VerifyImage(bool showAddress, bool cpuProg);
    bool CheckFlashCrc();

    // ---- Start-up search (discovery.cpp) ----------------------------------
    bool FindRwModule();
    bool SearchRwSpeed(bool show, bool quiet);
    void CheckRwModule();
    bool CheckModelName(bool show);
    void ShowErrorMessage();
    bool SearchRunning() const { return searchRunning_; }

    // ---- State --------------------------------------------------------------
    // Link
    QTcpSocket *ClientSocket1 = nullptr;
    int LinkTimeout = 10000;
    std::uint8_t RxRing[RxRingSize] = {};
    int RxWriteIndex = 0;
    int RxReadIndex = 0;
    int DispDebugInfo = 0;
    int DispTxInfo = 1;
    int DispRecInfo = 1;
    tagTCPIPPara TCPIPPara;
    int SpeedIndex = 0;

    // Settings copy and device configuration
    TEnvSettings EnvSettings;
    char DeviceCode[5] = {0, 0, 0, 0, 0};
    std::uint32_t UserAreaStart = 0;
    std::uint32_t UserAreaEnd = kUserAreaEnd;
    std::uint32_t AppAreaEnd = kAppAreaEnd;

    // R/W replies
    char RomVersion[10] = {};
    char ModelName[10] = {};

    // Boot-mode buffers
    std::uint8_t ResponseBuffer[ResponseBufferSize] = {};
    std::uint8_t UnitBuffer[UnitSize] = {};

    // Image
    QByteArray ImageBuffer;
    bool ImageLoaded = false;
    // Where the image came from: the name of the last file loaded, empty
    // for the built-in image; and the bytes that file placed.
    QString ImageFileName;
    qint64 LoadedByteCount = 0;

    // Start-up verdict
    bool UpdateEnabled = false;
    QString ErrorMessage;
    bool RewriteMode = false;

    // Port the X-Port listens on for its UDP configuration; fixed on the
    // device, settable for tests that cannot own port 30718.
    std::uint16_t XPortUdpPort = 30718;
    std::uint16_t LocalUdpPort = 30718;

private slots:
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Read();
    void ClientSocket1Error(QAbstractSocket::SocketError error);
    void ClientSocket1StateChanged(QAbstractSocket::SocketState state);

private:
    void scheduleRead();
    void StoreReceived(const std::uint8_t *chunk, int got);

    IView *view_ = nullptr;
    bool readScheduled_ = false;
    bool searchRunning_ = false;
    UdpPortGuard udpPortGuard_;
};

// The program-wide controller pointer.
extern TFlashWrRXCont *FlashWrRXCont;
