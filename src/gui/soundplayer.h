#pragma once
// The result sounds. The audio output is opened when the first sound is
// due, not at start-up: a machine without audio (a remote session, a test
// rig) then starts quietly, and a sound that cannot play costs one line on
// stderr, once, while the result dialog and the log still tell the outcome.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SoundPlayer : public QObject {
public:
    // report: where the one line about a sound that cannot play goes;
    // stderr when empty.
    using Report = std::function<void(const QString &)>;
    explicit SoundPlayer(QObject *parent = nullptr, Report report = {});
    ~SoundPlayer() override;

    // source: a WAVE resource, "qrc:/WAVE/...". Restarts it when playing.
    void play(const QString &source);

    // False once a sound could not play; nothing is tried again then.
    bool usable() const { return !failed_; }

private:
    // The system's sound output: Qt Multimedia, or the Windows sound API.
    class Backend;
    void fail(const char *why);

    Report report_;
    std::unique_ptr<Backend> backend_;
    bool failed_ = false;
};
