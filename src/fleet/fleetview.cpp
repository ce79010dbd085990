/*
 * Turns the events of one module's session into a short phase text, a percent and log lines, and
 * draws many such rows as live progress on stderr. attach() connects the session's events; they
 * end in setPhase(), which calls the change handler, or in writeLine(), which feeds the line
 * handler and the log file. FleetProgress pulls phase and percent through callbacks whenever it is
 * told that something changed. On a terminal it redraws the rows in place, elsewhere it prints
 * plain lines.
 */
#include "fleet/fleetview.h"

#include "platform/files.h"
#include "core/text/displaytext.h"

#include <QDir>

namespace {

void writeStderr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

// The path is stored before the file is opened, so logPath_ is set even on failure. `error` is
// written only on failure and must not be null then.
bool ModuleView::openLog(const QString &dir, QString *error)
{
    logPath_ = QDir(dir).filePath(QStringLiteral("%1_%2.log").arg(target_.address).arg(target_.port));
    // Never through a link someone left in the directory (as root that
    // would overwrite any file), and never a FIFO or a device. Binary: the
    // log has the same LF line ends on every system.
    QString why;
    if (!PlatformFiles::openForWriting(log_, logPath_, &why)) {
        *error = QStringLiteral("%1: %2").arg(DisplayText::sanitize(logPath_), why);
        return false;
    }
    return true;
}

void ModuleView::closeLog()
{
    if (log_.isOpen())
        log_.close();
}

// Repeats are dropped here, so the handler hears only real changes. The new values are stored
// first because the handler may read them back.
void ModuleView::setPhase(const QString &text, int percent)
{
    if (text == phase_ && percent == percent_)
        return;
    phase_ = text;
    percent_ = percent;
    if (onChange_)
        onChange_();
}

void ModuleView::writeLine(const QString &line)
{
    if (onLine_)
        onLine_(line);
    // The line handler has had the line by now, so a view without an open log still reports it.
    if (!log_.isOpen())
        return;
    log_.write(line.toUtf8() + '\n');
    log_.flush();
}

// Each connection has `events` as its context and ends with it, not with this view: the view must
// outlive whatever can still emit.
void ModuleView::attach(const CoreEvents &events)
{
    QObject::connect(&events, &CoreEvents::logLine, &events, [this](const LogLine &l) { appendLogLine(l.text); });
    QObject::connect(&events, &CoreEvents::searchEvent, &events, [this](const SearchEvent &e) {
        // The search names what it tries: its label, then the speed.
        if ((e.stage == SearchEvent::Started || e.stage == SearchEvent::SpeedSearch) && e.shown)
            setPhase(e.text, 0);
        else if (e.stage == SearchEvent::TryingSpeed)
            setPhase(e.text, 0);
    });
    QObject::connect(&events, &CoreEvents::updateEvent, &events, [this](const UpdateEvent &e) {
        if (e.stage == UpdateEvent::Started)
            setPhase(QStringLiteral("書き込み開始..."), 0);
    });
    QObject::connect(&events, &CoreEvents::phaseEvent, &events, [this](const PhaseEvent &e) {
        if (e.started && !e.label.isEmpty())
            setPhase(e.label, 0);
    });
    // Keeps the phase text and changes only the percent, rounded down: 37 of 150 gives 24. A total
    // of zero gives 0 instead of a division by zero.
    QObject::connect(&events, &CoreEvents::progress, &events, [this](const ProgressEvent &e) {
        if (!e.hasAddress)
            setPhase(phase_, e.total > 0 ? e.done * 100 / e.total : 0);
    });
    QObject::connect(&events, &CoreEvents::verdict, &events,
                     [this](const Verdict &v) { setPhase(v.ok ? QStringLiteral("OK") : QStringLiteral("NG"), 0); });
    QObject::connect(&events, &CoreEvents::request, &events, [this](const CoreRequest &r) { answer(r); });
}

// Answers in the user's place, as nobody is asked during a fleet run. For the TCP/IP settings the
// request's own values are kept except mode, port and address, which come from the target.
void ModuleView::answer(const CoreRequest &request)
{
    if (request.kind == CoreRequest::TcpIpSettings) {
        RequestAnswer a;
        a.accepted = true;
        a.params = request.params;
        a.params.ipMode = 0;
        a.params.clientPort = target_.port;
        a.params.ipAddress = target_.address;
        a.rewriteMode = rewrite_;
        request.answer(a);
        return;
    }
    if (request.kind == CoreRequest::Message)
        showMessage(request.messageKind, request.text);
    request.acknowledge();
}

void ModuleView::appendLogLine(const QString &line)
{
    writeLine(DisplayText::sanitize(line));
}

void ModuleView::showMessage(MessageKind kind, const QString &text)
{
    const char *prefix = kind == MessageKind::Error ? "エラー: " : kind == MessageKind::Warning ? "警告: " : "";
    writeLine(QString::fromUtf8(prefix) + DisplayText::sanitize(text));
}

FleetProgress::FleetProgress(bool terminal) : terminal_(terminal)
{
    timer_.setSingleShot(true);
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] { draw(); });
}

void FleetProgress::add(const QString &name, std::function<QString()> phase, std::function<int()> percent)
{
    rows_.append({name, std::move(phase), std::move(percent), QString()});
}

// The name is padded to 21 characters but never cut, so a longer one shifts its row to the right.
QString FleetProgress::rowText(int row) const
{
    const Row &r = rows_.at(row);
    const QString text = r.phase();
    const QString phase = text.isEmpty() ? QStringLiteral("待機中") : DisplayText::sanitize(text);
    return QStringLiteral("%1  %2 %3%").arg(r.name.leftJustified(21), phase).arg(r.percent(), 3);
}

void FleetProgress::changed()
{
    if (!terminal_) {
        for (int i = 0; i < rows_.size(); ++i) {
            Row &r = rows_[i];
            const QString phase = r.phase();
            // One line per phase and ten percent: 41 to 49 share the key ending in 4, and 50
            // prints again.
            const QString key = phase + QLatin1Char('|') + QString::number(r.percent() / 10);
            if (key == r.lastPlain || phase.isEmpty())
                continue;
            r.lastPlain = key;
            writeStderr(rowText(i) + QLatin1Char('\n'));
        }
        return;
    }
    dirty_ = true;
    // A running timer is not restarted, or a steady stream of changes would put off the drawing
    // for ever. Changes within 100 ms share one frame.
    if (!timer_.isActive())
        timer_.start();
}

void FleetProgress::draw()
{
    if (!terminal_ || !dirty_)
        return;
    dirty_ = false;
    QString out;
    if (drawnRows_ > 0)
        out += QStringLiteral("\033[%1F").arg(drawnRows_); // back to the first row
    // Every row ends with a line feed, leaving the cursor below the last one, which is what the
    // move up by drawnRows_ relies on. The erase removes the tail of a longer earlier text.
    for (int i = 0; i < rows_.size(); ++i)
        out += QStringLiteral("\r") + rowText(i) + QStringLiteral("\033[K\n");
    drawnRows_ = int(rows_.size());
    writeStderr(out);
}

void FleetProgress::message(const QString &text)
{
    if (terminal_) {
        // Below the rows, which are then drawn again beneath it.
        draw();
        writeStderr(text + QLatin1Char('\n'));
        // With zero rows to go back over, the next frame starts below the message instead of
        // overwriting it.
        drawnRows_ = 0;
        dirty_ = true;
        draw();
        return;
    }
    writeStderr(text + QLatin1Char('\n'));
}

// Shows the last state at once instead of waiting for the timer. Without a terminal draw() does
// nothing, as changed() has already printed its lines.
void FleetProgress::finish()
{
    timer_.stop();
    dirty_ = true;
    draw();
}
