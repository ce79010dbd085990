/*
 * Shows the log of one module of a FleetRun and, below it in red, the advice for a failed update.
 * The lines logged so far are copied in first, then the run's signals add new ones and bring the
 * advice when the module finishes. Without a run or an index a short notice stands in place of the
 * log.
 */
#include "gui/linelogdialog.h"

#include "fleet/fleetrun.h"
#include "core/text/displaytext.h"
#include "gui/verdictlook.h"
#include "gui/widgetutil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

LineLogDialog::LineLogDialog(FleetRun *run, int index, const QString &title, QWidget *parent)
    : QDialog(parent), run_(run), index_(index)
{
    setObjectName(QStringLiteral("LineLogDialog"));
    // The dialog deletes itself on closing, so it must be created with new, and a pointer kept to
    // it goes stale then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ログ - %1").arg(title));
    auto *column = new QVBoxLayout(this);
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("LogText"));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The main window's log face: the blank-padded phase lines line up.
    log_->setFont(WidgetUtil::logFont(14));
    column->addWidget(log_, 1);
    advice_ = new QLabel(this);
    advice_->setObjectName(QStringLiteral("AdviceLabel"));
    advice_->setWordWrap(true);
    QPalette red = advice_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    advice_->setPalette(red);
    column->addWidget(advice_);
    auto *close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("BtnCloseLog"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    column->addLayout(row);
    resize(720, 480);

    if (run_ && index_ >= 0) {
        for (const QString &line : run_->log(index_))
            log_->appendPlainText(DisplayText::sanitize(line));
        // The signal comes for every module of the run, so lines with another index are skipped.
        connect(run_, &FleetRun::moduleLog, this, [this](int i, const QString &line) {
            if (i == index_)
                log_->appendPlainText(DisplayText::sanitize(line));
        });
        connect(run_, &FleetRun::moduleFinished, this, [this](int i) {
            if (i == index_)
                showAdvice();
        });
        // The module may have finished before the dialog was opened, and then moduleFinished was
        // emitted too early to be heard here.
        showAdvice();
    } else {
        log_->setPlainText(QStringLiteral("このモジュールはまだアップデートしていません。"));
    }
}

void LineLogDialog::showAdvice()
{
    // Needs a living run: the calls come from the branch that checked it and from the run's own
    // signal.
    const ModuleOutcome &o = run_->outcome(index_);
    if (o.verdict == ModuleVerdict::Pending || o.verdict == ModuleVerdict::Updated || o.advice.isEmpty()) {
        advice_->clear();
        return;
    }
    const QString phase = o.failedPhase.isEmpty() ? QString()
                                                  : QStringLiteral(" (%1)").arg(VerdictLook::phaseWord(o.failedPhase));
    // Each line made safe on its own: the line breaks between them stay.
    QStringList lines{DisplayText::sanitize(VerdictLook::word(o.verdict) + phase + QLatin1Char(':'))};
    for (const QString &line : o.advice)
        lines << DisplayText::sanitize(line);
    advice_->setText(lines.join(QLatin1Char('\n')));
}
