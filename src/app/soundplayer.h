#pragma once
// The result sounds. The audio output is opened when the first sound is
// due, not at start-up: a machine without audio (a remote session, a test
// rig) then starts quietly, and a sound that cannot play costs one line on
// stderr, once, while the result dialog and the log still tell the outcome.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QSoundEffect;

class SoundPlayer : public QObject {
public:
    // report: where the one line about a sound that cannot play goes;
    // stderr when empty.
    using Report = std::function<void(const QString &)>;
    explicit SoundPlayer(QObject *parent = nullptr, Report report = {});

    // source: a WAVE resource, "qrc:/WAVE/...". Restarts it when playing.
    void play(const QString &source);

    // False once a sound could not play; nothing is tried again then.
    bool usable() const { return !failed_; }

private:
    QSoundEffect *effectFor(const QString &source);
    void fail(const char *why);

    Report report_;
    QHash<QString, QSoundEffect *> effects_;
    bool outputChecked_ = false;
    bool failed_ = false;
};
