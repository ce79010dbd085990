#pragma once
// ViewWindow: what GuiView asks of the window it shows a core in. Each call
// says what happens (a log line lands, the gauge moves, the update commands
// go); which widget shows it is the window's business. MainWindow is the
// one window of this kind; GuiView knows it only through this.

#include <QRect>
#include <QString>

class QWidget;

class ViewWindow {
public:
    virtual ~ViewWindow() = default;

    // The window itself: the owner of the view's dialogs and filters.
    virtual QWidget *widget() = 0;

    // ---- the log
    virtual void clearLogView() = 0;
    // `line` at the end of the log, on a line of its own unless it is the
    // first one; the log scrolls to it.
    virtual void appendLogView(const QString &line, bool first) = 0;

    // ---- the status bar, phase title, gauge and address
    virtual void setStatusText(const QString &text) = 0;
    virtual void setPhaseTitle(const QString &text) = 0;
    virtual void setGauge(int percent) = 0;
    virtual void setAddressDisplay(const QString &text) = 0;
    // Where the phase title and the gauge are, in screen coordinates: a
    // dialog of the update keeps clear of them.
    virtual QRect progressArea() const = 0;

    // ---- the commands
    virtual void setUpdateCommandsEnabled(bool enabled) = 0;
    virtual void stopSearch() = 0;
    virtual void requestClose() = 0;
    virtual bool closePending() const = 0;
    virtual bool reconnecting() const = 0;
    // The line view, when the TCP/IP dialog was left for it.
    virtual void openLineView() = 0;

    virtual void bringToFront() = 0;
    virtual void playSuccessSound() = 0;
    virtual void playFailureSound() = 0;
};
