#pragma once
// AppCore: what the main window owns and does apart from its widgets, so
// that the Qt Widgets window and the console batch mode share it. The GUI's
// MainWindow runs one AppCore on a Session and posts its commands there.
// It holds the module's parts: its connection (ModuleContext), the image
// an update writes (FirmwareImage) and the start-up search (ModuleSearch).
//   appcore.cpp        construction, AddLog, file loads, maintenance commands
//   update/runupdate.cpp   the update sequence (RunUpdate)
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

    IView *View() const { return view_; }
    ModuleContext &module() { return *module_; }
    const ModuleContext &module() const { return *module_; }
    FirmwareImage &image() { return image_; }
    const FirmwareImage &image() const { return image_; }
    ModuleSearch &search() { return search_; }
    const ModuleSearch &search() const { return search_; }

    // The main window's log sink: forced lines always, others only with the
    // debug display on; 1,000 lines at most.
    void AddLog(const QString &text, bool force);

    // After the environment settings dialog: the image follows the ROM size.
    void ApplySettings();
    // Loads a .hex or .mot file into the image and tells the user what it
    // found (the range message box, the first bad line, the CRC now in use).
    bool LoadImageFile(const QString &path);

    // The settings as one record, and all of them applied at once: the
    // display flags into the controller, then the record (device
    // configuration included).
    CoreSettings Settings() const;
    void ApplySettings(const CoreSettings &settings);
    // What a front end on another thread shows and decides by.
    CoreStatus Status() const;

    // Commands of the main window.
    bool FindRwModule();                   // the start-up search
    bool UpdateEnabled() const;            // its verdict
    void TB_WriteClick();                  // update command (button, Ctrl+U, F9)
    void RunUpdate();                      // the update sequence
    bool InitEeprom();                     // EEPROM initialisation after an update
    bool LoadDroppedFile(const QString &path); // first file of a drop; logs OK/NG: Read ROM Data
    void Rom1Click();
    void Boot1Click();
    void Close1Click();

    // Ends a running update as a failure at its next step (batch Ctrl+C).
    // False, and nothing changes, when no update runs or its verdict has
    // already been given.
    bool RequestAbort();
    bool AbortRequested() const { return abortRequested_; }
    bool UpdateRunning() const { return updateRunning_; }
    // Verdict of the last update: true only when it ran to "OK".
    bool LastUpdateSucceeded() const { return lastUpdateOk_; }
    // The step the last update failed in; None after a success.
    UpdateStep FailedStep() const { return failedStep_; }

    // What the search and the update read, for a report: the module's ROM
    // version and model as it last answered them (blanks kept, empty when
    // never read), the search's error text, and the image an update writes.
    QString RomVersionText() const;
    QString ModelNameText() const;
    QString SearchError() const;
    quint16 ImageCrc() const;
    QString ImageSource() const; // the file's name; empty for the built-in image

    // ---- Settings and fields of the main window --------------------------
    // The one settings record and the one set of display flags of this
    // module; its parts read them here.
    EnvironmentSettings EnvSettings;
    DisplayFlags Display;
    int ResWaitTime = 1000;
    bool fCpuProg = true;
    bool fInit = false;
    bool fInitScanMode = false;
    QString DroppedFile;
    int FailPhase = 0;

private:
    bool RestartIntoFirmware();
    bool Interrupted();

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
};
