/*
 * Turns the core's events into console output. attach() connects handlers that print log lines to
 * stdout and messages to stderr, and that keep the phase, percentage and address from which
 * drawProgress() builds one stderr line. That line is erased before a full line is written and
 * drawn again afterwards, so the two do not share a row. Requests are answered inside their
 * handler, from the values given to the constructor.
 */
#include "cli/batchview.h"

#include "platform/console.h"

#include <cstdio>

namespace {

void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed line by line, so a pipe or file gets each line at once and stdout keeps its order
    // against stderr.
    std::fflush(stream);
}

} // namespace

BatchView::BatchView(const QString &address, int port, bool rewrite)
    : address_(address), port_(port), rewrite_(rewrite), progressOnTerminal_(Console::takesEscapes(stderr))
{
}

void BatchView::attach(const CoreEvents &events)
{
    // The connections end with `events`, not with this view, while the lambdas hold `this`. The
    // view therefore has to outlive `events`.
    QObject::connect(&events, &CoreEvents::logLine, &events, [this](const LogLine &l) { appendLogLine(l.text); });
    QObject::connect(&events, &CoreEvents::updateEvent, &events, [this](const UpdateEvent &e) {
        if (e.stage == UpdateEvent::Started) {
            setPhase(QStringLiteral("書き込み開始..."));
        } else {
            percent_ = 0;
            drawProgress();
        }
    });
    QObject::connect(&events, &CoreEvents::phaseEvent, &events, [this](const PhaseEvent &e) {
        if (!e.started)
            return;
        addressText_.clear();
        // The label names the running phase ("書込設定中..."); a title, where
        // there is one, follows it, as the window shows both.
        if (!e.label.isEmpty())
            setPhase(e.label);
        if (!e.title.isEmpty())
            setPhase(e.title);
    });
    QObject::connect(&events, &CoreEvents::progress, &events, [this](const ProgressEvent &e) {
        // An event carries either an address or a count, and the other value stays as last shown.
        // The address is padded to eight digits: 126976 becomes 0001F000.
        if (e.hasAddress)
            addressText_ = QStringLiteral("%1").arg(e.address, 8, 16, QLatin1Char('0')).toUpper();
        else
            percent_ = e.total > 0 ? e.done * 100 / e.total : 0;
        drawProgress();
    });
    QObject::connect(&events, &CoreEvents::verdict, &events,
                     [this](const Verdict &v) { setPhase(v.ok ? QStringLiteral("OK") : QStringLiteral("NG")); });
    QObject::connect(&events, &CoreEvents::request, &events, [this](const CoreRequest &r) { answer(r); });
}

void BatchView::answer(const CoreRequest &request)
{
    switch (request.kind) {
    case CoreRequest::TcpIpSettings: {
        RequestAnswer a;
        a.accepted = true;
        a.params = request.params;
        a.params.ipMode = 0;
        a.params.clientPort = port_;
        a.params.ipAddress = address_;
        a.rewriteMode = rewrite_;
        // This answer completes the request, so the return skips the plain acknowledgement that
        // the other kinds get.
        request.answer(a);
        return;
    }
    case CoreRequest::Message:
        showMessage(request.messageKind, request.text);
        break;
    case CoreRequest::VerdictShown:
        clearProgress();
        break;
    }
    request.acknowledge();
}

void BatchView::appendLogLine(const QString &line)
{
    clearProgress();
    writeLine(stdout, line);
    drawProgress();
}

void BatchView::setPhase(const QString &text)
{
    phase_ = text;
    drawProgress();
}

void BatchView::showMessage(MessageKind kind, const QString &text)
{
    clearProgress();
    const char *prefix = kind == MessageKind::Error ? "エラー: " : kind == MessageKind::Warning ? "警告: " : "";
    writeLine(stderr, QString::fromUtf8(prefix) + text);
    drawProgress();
}

void BatchView::drawProgress()
{
    if (!progressOnTerminal_ || phase_.isEmpty())
        return;
    const QString text = QStringLiteral("\r%1 %2% %3").arg(phase_).arg(percent_, 3).arg(addressText_);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // Erases what a longer earlier text left to the right of the new one.
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = true;
}

void BatchView::clearProgress()
{
    if (!progressShown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = false;
}
