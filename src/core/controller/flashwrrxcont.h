#pragma once
// TFlashWrRXCont: the communication controller of one module, owned by its
// AppCore. Its operations are spread over files by concern:
//   link.cpp          construction, log sink, the link in the controller's terms
//   rwcommands.cpp    R/W module command frames
//   eeprom.cpp        EEPROM maintenance commands
//   bootfacade.cpp    boot-mode operations, carried out by ../boot/
//   image.cpp         image buffer, embedded image, CRC
//   loaders.cpp       Intel HEX and S-record loaders
//   engine.cpp        erase, write and verify, carried out by ../engine/
//   discovery.cpp     search for the R/W module at start-up
// The link itself is ../link/; the X-Port speed exchange is in ../xport/.

#include "../envsettings.h"
#include "../boot/bootprotocol.h"
#include "../image/imagefile.h"
#include "../link/tcplink.h"
#include "../rw/rwprotocol.h"
#include "../xport/xportendpoint.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class IView;

struct tagTCPIPPara {
    std::int32_t ServerPort = 0; // stored only; the link never listens
    std::int32_t IPMode = 0;     // 0 = PC is TCP client, 1 = server (stored only)
    std::int32_t ClientPort = 0; // X-Port's TCP port
    QString IPAddress;           // X-Port's dotted IPv4 address
};

class TFlashWrRXCont : public QObject, private LinkLog {
    Q_OBJECT
public:
    static constexpr int RxRingSize = ReceiveRing::Size;
    static constexpr int RxChunk = Link::ReadChunk;
    static constexpr int ResponseBufferSize = BootProtocol::ResponseBufferSize;
    static constexpr int FramedBufferSize = BootProtocol::FramedBufferSize;
    static constexpr int UnitSize = BootProtocol::UnitSize;

    // Time-outs in milliseconds.
    static constexpr int RwCommandTimeout = 1000;
    static constexpr int ProgModeTimeout = 1500;
    static constexpr int BootCommandTimeout = BootProtocol::CommandTimeout;
    static constexpr int MemoryReadTimeout = BootProtocol::MemoryReadTimeout;

    // Without a link of its own choosing, the controller talks TCP.
    TFlashWrRXCont(QObject *owner, IView *view, const TEnvSettings &settings, std::unique_ptr<Link> link = nullptr);
    ~TFlashWrRXCont() override;

    IView *View() const { return view_; }
    Link &link() { return *link_; }
    const Link &link() const { return *link_; }
    // The boot-mode protocol for the configured MCU.
    BootProtocol &boot();
    // The R/W frames, logged as the display flags say.
    RwProtocol &rw();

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
    static QString HexBytes(const std::uint8_t *data, int count, int maskFrom = -1, int maskCount = 0)
    {
        return Link::hexBytes(data, count, maskFrom, maskCount);
    }

    // ---- X-Port UDP speed exchange (../xport/setxportspeed.cpp) ---------
    bool SetXPortSerialSpeed(int speedIndex, const QString &address);
    // Takes the process's X-Port endpoint on LocalUdpPort, with its
    // machine-wide guard (none for port 0, any free port), and keeps it for
    // the controller's life. False when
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

    // ---- EEPROM maintenance (eeprom.cpp) ----------------------------------
    bool EepromInitCmd(bool scanMode);
    bool EepromReadCmd(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer);
    bool EepromWriteCmd(std::uint8_t area, std::uint8_t count, const std::uint8_t *words);

    // ---- Boot-mode framing and waits (bootframing.cpp) --------------------
    static std::uint8_t BootSum(const std::uint8_t *data, int count) { return Boot::Checksum(data, count); }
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
    // Shows and logs what a parse found; takes its image when it is good.
    bool ApplyImageParse(ImageParse parse);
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
    int LinkTimeout = 10000;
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

private:
    // LinkLog: the link's lines go through AddLog and the display flags.
    void logLine(const QString &text, bool force) override { AddLog(text, force); }
    bool logsTransmit() const override { return DispTxInfo && DispDebugInfo; }
    bool logsReceive() const override { return DispRecInfo && DispDebugInfo; }
    void showStatus(const QString &text) override;

    IView *view_ = nullptr;
    std::unique_ptr<Link> link_;
    BootProtocol boot_;
    RwProtocol rw_;
    bool searchRunning_ = false;
    std::shared_ptr<XPortEndpoint> udpEndpoint_; // the process's X-Port endpoint, held for life
};

