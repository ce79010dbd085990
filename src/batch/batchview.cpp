#include "batchview.h"

#include <cstdio>
#include <unistd.h>

namespace {

void writeLine(std::FILE *stream, const QString &text)
{
    // Written as UTF-8 whatever the locale, and flushed per line so that stdout and stderr keep
    // their order and a pipe's reader gets lines at once.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

BatchView::BatchView(const QString &address, int port, bool rewrite)
    : address_(address), port_(port), rewrite_(rewrite), progressOnTerminal_(::isatty(STDERR_FILENO) == 1)
{
}

void BatchView::appendLogLine(const QString &line)
{
    clearProgress();
    ++lines_;
    writeLine(stdout, line);
    drawProgress();
}

void BatchView::setPhaseTitle(const QString &text)
{
    if (!text.isEmpty())
        phase_ = text;
    drawProgress();
}

void BatchView::resultSetStatus(const QString &text)
{
    // The result dialog names the running phase ("書込設定中..."); the
    // progress line shows it too, since the set-up phase has no title.
    phase_ = text;
    drawProgress();
}

void BatchView::setGauge(int percent)
{
    percent_ = percent;
    drawProgress();
}

void BatchView::setAddressDisplay(const QString &text)
{
    addressText_ = text;
    drawProgress();
}

void BatchView::showMessage(MessageKind kind, const QString &text)
{
    clearProgress();
    const char *prefix = kind == MessageKind::Error ? "エラー: " : kind == MessageKind::Warning ? "警告: " : "";
    writeLine(stderr, QString::fromUtf8(prefix) + text);
    drawProgress();
}

bool BatchView::runTcpIpSettings(TcpIpParams &para, bool &rewriteMode)
{
    para.IPMode = 0;
    para.ClientPort = port_;
    para.IPAddress = address_;
    rewriteMode = rewrite_;
    return true;
}

void BatchView::drawProgress()
{
    // The state is kept up to date even when nothing is drawn; before the first phase there is no
    // line to show.
    if (!progressOnTerminal_ || phase_.isEmpty())
        return;
    const QString text = QStringLiteral("\r%1 %2% %3").arg(phase_).arg(percent_, 3).arg(addressText_);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // The carriage return rewrites the same row, and this sequence erases what a longer earlier
    // text left at its end.
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = true;
}

void BatchView::clearProgress()
{
    // Only drawProgress sets the flag, so no escape sequences reach a stderr that is not a
    // terminal.
    if (!progressShown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = false;
}
