#pragma once
// Helpers for the offscreen window tests: answer modal dialogs from a timer,
// since exec() does not return to the test until they close.

#include "gui/mainwindow.h"
#include "gui/settings/networkaccess.h"
#include "core/session/session.h"
#include "core/settings/tcpipmodel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace GuiTest {

// The control of `window` with the given objectName (the windows keep their
// controls private); a missing one ends the test program with its name.
template <typename T>
T *child(const QObject &window, const char *objectName)
{
    T *found = window.findChild<T *>(QString::fromLatin1(objectName));
    if (!found)
        qFatal("no %s \"%s\" in %s", T::staticMetaObject.className(), objectName,
               qPrintable(window.objectName()));
    return found;
}

// A dotted IPv4 address as the TCP/IP model stores it.
inline std::uint32_t ip(const char *text)
{
    std::uint32_t a = 0;
    TcpIpModel::parseAddress(QString::fromLatin1(text), a);
    return a;
}

// The PC's network as the windows see it, with `adapters` for its adapters.
inline NetworkAccess withAdapters(QList<AdapterEntry> adapters)
{
    NetworkAccess network;
    network.adapters = [adapters] { return adapters; };
    return network;
}

// Gives the window's session a command and waits for its end; `status`,
// when given, gets the core's state as the command left it. False on
// time-out.
inline bool onSession(MainWindow *window, const std::function<void(Session &, Session::Done)> &command,
                      CoreStatus *status = nullptr, int timeoutMs = 30000)
{
    auto done = std::make_shared<std::optional<CoreStatus>>();
    command(*window->session(), [done](const CoreStatus &s) { *done = s; });
    if (!QTest::qWaitFor([done] { return done->has_value(); }, timeoutMs))
        return false;
    if (status)
        *status = **done;
    return true;
}

// The core's settings as they are now.
inline std::optional<CoreSettings> coreSettings(MainWindow *window, int timeoutMs = 30000)
{
    auto settings = std::make_shared<std::optional<CoreSettings>>();
    window->session()->readSettings([settings](const CoreSettings &s) { *settings = s; });
    if (!QTest::qWaitFor([settings] { return settings->has_value(); }, timeoutMs))
        return std::nullopt;
    return *settings;
}

// Changes the core's settings through the session, as the dialog does.
inline bool editCoreSettings(MainWindow *window, const std::function<void(CoreSettings &)> &edit)
{
    std::optional<CoreSettings> settings = coreSettings(window);
    if (!settings)
        return false;
    edit(*settings);
    const CoreSettings changed = *settings;
    return onSession(window, [changed](Session &s, Session::Done d) { s.applySettings(changed, d); });
}

// Polls for the next modal window of type T and hands it to `answer`.
// Returns a flag that turns true once `answer` has run.
template <typename T>
std::shared_ptr<bool> answerModal(std::function<void(T *)> answer, int timeoutMs = 60000)
{
    auto done = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    // Real time, looked at before anything else: a watcher past its time
    // never takes a box meant for a later one, however late a loaded
    // machine runs its ticks.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, done, answer, started, timeoutMs] {
        if (started->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            *done = true;
            answer(w);
        }
    });
    timer->start(10);
    return done;
}

// Polls for a visible top-level widget of type T with the given object name.
template <typename T>
T *findTopLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->objectName() == objectName && t->isVisible())
                return t;
    return nullptr;
}

// The texts of `window` that a user cannot read whole: a visible label or
// button whose text is wider or taller than its room by font metrics, or
// that reaches outside its parent. Empty when everything shows.
inline QStringList clippedTexts(QWidget *window)
{
    QStringList clipped;
    auto outside = [window](QWidget *w) {
        QWidget *parent = w->parentWidget();
        const QRect room = qobject_cast<QFrame *>(parent) ? parent->contentsRect() : parent->rect();
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        return !room.contains(w->geometry()) || !window->rect().contains(inWindow);
    };
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->window() != window || !label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap())
            continue;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const QFontMetrics fm = label->fontMetrics();
        // Where the label draws its line, and the ink of the glyphs on it:
        // a tall face may have a line higher than the label whose glyphs
        // still show whole.
        const QRect line = fm.boundingRect(room, int(label->alignment()), label->text());
        const QRect ink = fm.tightBoundingRect(label->text()).translated(line.left(), line.top() + fm.ascent());
        const bool inkCut = ink.top() < 0 || ink.bottom() >= label->height();
        if (fm.horizontalAdvance(label->text()) > room.width() || inkCut || outside(label))
            clipped << label->objectName() + QLatin1Char(' ') + label->text()
                    + QStringLiteral(" advance %1 room %2x%3 ink %4..%5 height %6 in %7,%8 %9x%10 parent %11x%12")
                          .arg(fm.horizontalAdvance(label->text())).arg(room.width()).arg(room.height())
                          .arg(ink.top()).arg(ink.bottom()).arg(label->height())
                          .arg(label->x()).arg(label->y()).arg(label->width()).arg(label->height())
                          .arg(label->parentWidget()->width()).arg(label->parentWidget()->height());
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->window() != window || !button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        // The layout's buttons are narrower than Qt's preferred size; what
        // counts is that the text itself fits inside the bevel.
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        const int needed = qobject_cast<QPushButton *>(button)
            ? button->fontMetrics().horizontalAdvance(text) + 8
            : button->sizeHint().width();
        if (needed > button->width() || outside(button))
            clipped << button->objectName() + QLatin1Char(' ') + button->text();
    }
    return clipped;
}

// The update command by one of its routes: "button" (the tool button),
// "ctrl+u", "f9" (the log's pop-up shortcut) or "menu". The shortcuts need
// the window active; the caller makes sure it is.
inline void triggerUpdate(MainWindow *form, const QString &route)
{
    if (route == QLatin1String("button"))
        QTest::mouseClick(GuiTest::child<QToolButton>(*form, "TB_Write"), Qt::LeftButton);
    else if (route == QLatin1String("ctrl+u"))
        QTest::keyClick(form, Qt::Key_U, Qt::ControlModifier);
    else if (route == QLatin1String("f9"))
        QTest::keyClick(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo"), Qt::Key_F9);
    else
        GuiTest::child<QAction>(*form, "N2")->trigger();
}

} // namespace GuiTest

// Names what is cut off when something is.
#define VERIFY_NOTHING_CLIPPED(window)                                              \
    do {                                                                            \
        const QStringList clipped = GuiTest::clippedTexts(window);                  \
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | ")))); \
    } while (false)
