#pragma once
// What the core tells a front end, as plain values, and the one object the
// core's components emit them through. The core says what happened (a log
// line, a phase began, the verdict, a speed being tried); each front end
// decides how that looks and sounds. The questions the core needs answered
// (the TCP/IP step, a message box, the verdict having been read) go out as
// requests that the front end answers.

#include "core/settings/tcpipparams.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

// ---- Log ----------------------------------------------------------------

// Forced lines always show; debug lines only reach a front end when the
// debug display is on (the core filters them); Tx/Rx are the traffic dumps.
enum class LogKind { Forced, Debug, Tx, Rx };

struct LogLine {
    QString text;
    LogKind kind = LogKind::Forced;
};

// ---- The update ---------------------------------------------------------

// The rows of the update sequence, in the order they run.
enum class UpdatePhaseId { ProgramMode, Setup, IdCheck, Erase, Write, Check, Restart };

// Where an update stopped: the row that was running when it failed.
enum class UpdateStep { None, ProgramMode, Setup, IdCheck, Erase, Write, Check, Restart };

inline UpdateStep stepOf(UpdatePhaseId id) { return UpdateStep(int(id) + 1); }

// An update began (the image is there and the module is to be written) or
// has ended (after its verdict was read).
struct UpdateEvent {
    enum Stage { Started, Finished };
    Stage stage = Started;
    bool rewriteMode = false;
};

// A row of the update sequence started or ended.
struct PhaseEvent {
    UpdatePhaseId phase = UpdatePhaseId::ProgramMode;
    bool started = true;
    bool ok = false;    // when ended
    QString label;      // what runs now ("ライト中..."); empty: no label of its own
    QString title;      // the phase's short title ("ライト"); may be empty
    bool hasTitle = true; // false: the row has no title of its own; keep the last
    QStringList advice; // the advice after a failure in this row
};

// How far the running phase is: `done` of `total`. An event with an
// address names the unit being handled and repeats the last `done`.
struct ProgressEvent {
    UpdatePhaseId phase = UpdatePhaseId::Write;
    int done = 0;
    int total = 100;
    bool hasAddress = false;
    std::uint32_t address = 0;
};

struct Verdict {
    bool ok = false;
    UpdateStep failedStep = UpdateStep::None;
    int failPhase = 0;        // the advice group
    QStringList advice;       // what the user is told to do after a failure
    bool flashProved = false; // the check phase passed: the image is in the flash
    bool rewriteMode = false;
};

// ---- The start-up search ------------------------------------------------

struct SearchEvent {
    enum Stage {
        Started,          // the TCP/IP step was answered; the search runs
        Cancelled,        // the TCP/IP step was cancelled: the program is to end
        SpeedSearch,      // the speeds are about to be tried
        TryingSpeed,      // one speed: `speedIndex`, shown as `text`
        SpeedSearchEnded, // `found` or not
        Found,            // the module may be updated
        NotFound,         // `reason`, and the front end's hint was logged
        Refused,          // the module or the port refuses: `reason`
        Ended,
    };
    Stage stage = Started;
    QString caption;      // the search's own caption and label
    QString text;         // the label, or the label and the speed being tried
    int speedIndex = -1;
    bool shown = false;   // Started/SpeedSearch/Ended: a wait display belongs to it
    bool found = false;
    bool rewriteMode = false;
    QString reason;
};

// ---- Requests -----------------------------------------------------------

enum class MessageKind { Error, Warning, Information };

struct RequestAnswer {
    bool accepted = false;
    TcpIpParams params;
    bool rewriteMode = false;
};

// A question of the core. The front end answers it (on any thread, once);
// the core waits for the answer, or gives up when its session goes. A copy
// refers to the same question.
class CoreRequest {
public:
    enum Kind {
        TcpIpSettings,  // params/rewriteMode to edit; accepted = OK
        Message,        // a message box: messageKind, text
        VerdictShown,   // the verdict is out; answer once the user has read it
    };

    CoreRequest() : CoreRequest(Message) {}
    CoreRequest(Kind kind);

    Kind kind = Message;
    MessageKind messageKind = MessageKind::Error;
    QString text;
    TcpIpParams params;
    bool rewriteMode = false;

    void answer(const RequestAnswer &a) const;
    // Acknowledges (a message read, the verdict seen): accepted, nothing changed.
    void acknowledge() const;
    bool answered() const;
    RequestAnswer result() const;
    // The core's side: waits up to `ms` for the answer.
    bool waitFor(int ms) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// ---- The emitter --------------------------------------------------------

class CoreEvents : public QObject {
    Q_OBJECT
public:
    explicit CoreEvents(QObject *parent = nullptr);
    ~CoreEvents() override;

    // Registers the value types for queued connections (idempotent).
    static void registerTypes();

    // What the core uses.
    void log(const QString &text, LogKind kind) { emit logLine(LogLine{text, kind}); }
    // Emits the request and returns its answer: at once when a receiver on
    // this thread answered it, else (when waiting is allowed, see below)
    // once it is answered elsewhere. Declined (accepted false, values as
    // sent) when nobody answers or the requests were cancelled.
    RequestAnswer ask(const CoreRequest &request);
    void showMessage(MessageKind kind, const QString &text);

    // Off by default: a request nobody answered on the spot is declined. A
    // session, whose front end answers on another thread, turns it on.
    void setWaitsForAnswers(bool on) { waitsForAnswers_ = on; }
    // From any thread: requests waiting now or later are declined.
    void cancelRequests() { cancelled_ = true; }
    bool requestsCancelled() const { return cancelled_; }
    bool hasRequestReceivers() const;

signals:
    void logLine(const LogLine &line);
    void statusText(const QString &text); // the link's connect/close note; empty clears it
    void searchEvent(const SearchEvent &event);
    void updateEvent(const UpdateEvent &event);
    void phaseEvent(const PhaseEvent &event);
    void progress(const ProgressEvent &event);
    void verdict(const Verdict &verdict);
    void request(const CoreRequest &request);

private:
    bool waitsForAnswers_ = false;
    std::atomic<bool> cancelled_{false};
};

Q_DECLARE_METATYPE(LogLine)
Q_DECLARE_METATYPE(UpdateEvent)
Q_DECLARE_METATYPE(PhaseEvent)
Q_DECLARE_METATYPE(ProgressEvent)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(SearchEvent)
Q_DECLARE_METATYPE(CoreRequest)
