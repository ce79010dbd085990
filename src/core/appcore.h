#pragma once
// AppCore: what the main window owns and does apart from its widgets, so
// that the Qt Widgets window and the console batch mode share it. The GUI's
// MainWindow runs one AppCore on a Session and posts its commands there.
// It holds the module's parts: its connection (ModuleContext), the image
// an update writes (FirmwareImage) and the start-up search (ModuleSearch).
//   appcore.cpp        construction, addLog, file loads, maintenance commands
//   update/runupdate.cpp   the update sequence (runUpdate)
//   update/initeeprom.cpp  EEPROM initialisation after an update

#include "corestatus.h"
#include "envsettings.h"
#include "image/firmwareimage.h"
#include "module/modulecontext.h"
#include "search/modulesearch.h"

#include <QObject>
#include <QString>

class IView;

// Where an update stopped: the step that was running when it failed.
// Setup to Check in the order of UpdatePhaseId.
enum class UpdateStep { None, ProgramMode, Setup, IdCheck, Erase, Write, Check, Restart };

class AppCore : public QObject {
    Q_OBJECT
public:
    // Builds the settings with their defaults and the module's parts on
    // them, and loads the embedded image.
    explicit AppCore(IView *view, QObject *parent = nullptr);
    // With a link other than TCP (tests).
    AppCore(IView *view, std::unique_ptr<Link> link, QObject *parent = nullptr);
    ~AppCore() override;

    IView *view() const { return view_; }
    ModuleContext &module() { return *module_; }
    const ModuleContext &module() const { return *module_; }
    FirmwareImage &image() { return image_; }
    const FirmwareImage &image() const { return image_; }
    ModuleSearch &search() { return search_; }
    const ModuleSearch &search() const { return search_; }

    // The main window's log sink: forced lines always, others only with the
    // debug display on; 1,000 lines at most.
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

    // Commands of the main window.
    bool findModule();                         // the start-up search
    bool updateEnabled() const;                // its verdict
    void startUpdate();                        // update command (button, Ctrl+U, F9)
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
    bool abortRequested() const { return abortRequested_; }
    bool updateRunning() const { return updateRunning_; }
    // Verdict of the last update: true only when it ran to "OK".
    bool lastUpdateSucceeded() const { return lastUpdateOk_; }
    // The step the last update failed in; None after a success.
    UpdateStep failedStep() const { return failedStep_; }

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
    int failPhase() const { return failPhase_; }
    // The last dropped file was refused; the image is the one kept from
    // before. The window asks before it writes that image, and says so here
    // once the user has agreed.
    bool lastLoadFailed() const { return lastLoadFailed_; }
    void acceptKeptImage() { lastLoadFailed_ = false; }

private:
    bool restartIntoFirmware();
    bool interrupted();

    CoreSettings settings_; // before the parts that refer to it
    IView *view_;
    ModuleContext *module_; // a child of this object
    FirmwareImage image_;
    ModuleSearch search_;
    bool abortRequested_ = false;
    bool updateRunning_ = false;
    bool verdictGiven_ = false;
    bool interruptLogged_ = false;
    bool lastUpdateOk_ = false;
    UpdateStep failedStep_ = UpdateStep::None;
    QString droppedFile_;
    int failPhase_ = 0;
    bool lastLoadFailed_ = false;
};
