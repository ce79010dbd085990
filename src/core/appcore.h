#pragma once
// AppCore: one module's parts, as a session owns them: the settings record,
// the connection (ModuleContext), the image an update writes
// (FirmwareImage), the start-up search (ModuleSearch) and the update
// (UpdateSequence), all speaking through one event emitter. It adds only
// the small commands that need more than one part (a file drop, the
// maintenance items) and a snapshot of the state for a front end.

#include "core/corestatus.h"
#include "core/envsettings.h"
#include "core/image/firmwareimage.h"
#include "core/module/modulecontext.h"
#include "core/search/modulesearch.h"
#include "core/update/updatesequence.h"

#include <QObject>
#include <QString>

class AppCore : public QObject {
    Q_OBJECT
public:
    // Builds the settings with their defaults and the module's parts on
    // them, and loads the embedded image. `events` (may be null) must
    // outlive the core. Without a link of the caller's choosing, TCP.
    explicit AppCore(CoreEvents *events, std::unique_ptr<Link> link = nullptr, QObject *parent = nullptr);
    ~AppCore() override;

    CoreEvents *events() const { return events_; }
    ModuleContext &module() { return *module_; }
    const ModuleContext &module() const { return *module_; }
    FirmwareImage &image() { return image_; }
    const FirmwareImage &image() const { return image_; }
    ModuleSearch &search() { return search_; }
    const ModuleSearch &search() const { return search_; }
    UpdateSequence &update() { return update_; }

    // The log sink: forced lines always, others only with the debug display on.
    void addLog(const QString &text, bool force);

    // Loads a .hex or .mot file into the image and tells the user what it
    // found (the range message box, the first bad line, the CRC now in use).
    bool loadImageFile(const QString &path);

    // The settings as one record, and all of them applied at once; the
    // image then follows the ROM size.
    const CoreSettings &settings() const { return settings_; }
    void applySettings(const CoreSettings &settings);
    // What the module's parts read: the environment record and the display
    // flags, kept where the context refers to them.
    const EnvironmentSettings &environment() const { return settings_.env; }
    const DisplayFlags &display() const { return settings_.display; }
    // The front ends' log options alone (batch options, the debug toggle);
    // the image is left as it is.
    void setDisplay(const DisplayFlags &flags) { settings_.display = flags; }
    // What a front end on another thread shows and decides by.
    CoreStatus status() const;

    // The commands a session runs.
    bool findModule();                         // the start-up search
    bool updateEnabled() const;                // its verdict
    void startUpdate();                        // update command: the update, or the search's error
    void runUpdate();                          // the update sequence
    bool initEeprom();                         // EEPROM initialisation after an update
    bool loadDroppedFile(const QString &path); // first file of a drop; logs OK/NG: Read ROM Data
    void readRomVersion();
    void enterBootMode();
    void closeLink();

    // Ends a running update as a failure at its next step (batch Ctrl+C).
    // False, and nothing changes, when no update runs or its verdict has
    // already been given.
    bool requestAbort();
    // An interrupt came before any update began: no update command runs now.
    void refuseUpdates() { updatesRefused_ = true; }
    bool abortRequested() const { return update_.abortRequested(); }
    bool updateRunning() const { return update_.running(); }
    // Verdict of the last update: true only when it ran to "OK".
    bool lastUpdateSucceeded() const { return update_.lastVerdict().ok; }
    // The step the last update failed in; None after a success.
    UpdateStep failedStep() const { return update_.lastVerdict().failedStep; }

    // What the search and the update read, for a report: the module's ROM
    // version and model as it last answered them (blanks kept, empty when
    // never read), the search's error text, and the image an update writes.
    QString romVersionText() const;
    QString modelNameText() const;
    QString searchError() const;
    quint16 imageCrc() const;
    QString imageSource() const; // the file's name; empty for the built-in image

    // The file last handed to loadDroppedFile, and the advice group of the
    // last update's failure (0: none).
    const QString &droppedFile() const { return droppedFile_; }
    int failPhase() const { return update_.lastVerdict().failPhase; }
    // The last dropped file was refused; the image is the one kept from
    // before. The window asks before it writes that image, and says so here
    // once the user has agreed.
    bool lastLoadFailed() const { return lastLoadFailed_; }
    void acceptKeptImage() { lastLoadFailed_ = false; }

    // The last update command: held back for the question about the kept
    // image, and whether it reached the update (the search's verdict let it).
    void setUpdateHeld(bool held) { updateHeld_ = held; }
    bool updateRan() const { return updateRan_; }
    void clearUpdateRan() { updateRan_ = false; }
    // The X-Port's MAC address as last asked.
    void setXPortMac(const QString &mac) { xportMac_ = mac; }

private:
    CoreSettings settings_; // before the parts that refer to it
    CoreEvents *events_;
    ModuleContext *module_; // a child of this object
    FirmwareImage image_;
    ModuleSearch search_;
    UpdateSequence update_;
    QString droppedFile_;
    bool lastLoadFailed_ = false;
    bool updateHeld_ = false;
    bool updatesRefused_ = false;
    bool updateRan_ = false;
    QString xportMac_;
};
