#pragma once
// Helpers for the offscreen window tests: answer modal dialogs from a timer,
// since exec() does not return to the test until they close.

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace GuiTest {

// Polls for the next modal window of type T and hands it to `answer`.
// Returns a flag that turns true once `answer` has run.
template <typename T>
std::shared_ptr<bool> answerModal(std::function<void(T *)> answer, int timeoutMs = 20000)
{
    auto done = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, done, answer, elapsed, timeoutMs] {
        *elapsed += 10;
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            *done = true;
            answer(w);
            return;
        }
        if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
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

} // namespace GuiTest
