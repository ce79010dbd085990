#include "gui/settings/numberedit.h"

#include <QLineEdit>
#include <QMetaObject>

NumberEdit::NumberEdit(QWidget *parent) : QSpinBox(parent), normalPalette_(palette())
{
    connect(this, &QSpinBox::textChanged, this, [this] { markRefused(false); });
}

QString NumberEdit::rangeText() const
{
    return QStringLiteral("%1～%2").arg(minimum()).arg(maximum());
}

QValidator::State NumberEdit::validate(QString &input, int &pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    // Called while the user types; the mark waits until the keystroke has
    // been dealt with.
    if (state == QValidator::Invalid)
        QMetaObject::invokeMethod(const_cast<NumberEdit *>(this), [this] {
            const_cast<NumberEdit *>(this)->markRefused(true);
        }, Qt::QueuedConnection);
    return state;
}

void NumberEdit::markRefused(bool refused)
{
    if (refused == refused_) {
        if (refused)
            emit inputRefused(); // again: the note may have gone
        return;
    }
    refused_ = refused;
    QPalette p = normalPalette_;
    if (refused)
        p.setColor(QPalette::Base, QColor(0xFF, 0xC8, 0xC8));
    setPalette(p);
    if (refused)
        emit inputRefused();
    else
        emit inputAccepted();
}
