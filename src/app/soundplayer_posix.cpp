#include "soundplayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

// Qt's audio back end reports a missing sound server or device with
// warnings of its own on every attempt; while the output is being opened
// they are dropped, and the outcome is told once, in the program's words.
class QuietAudioWarnings {
public:
    QuietAudioWarnings() : previous_(qInstallMessageHandler(drop)) {}
    ~QuietAudioWarnings() { qInstallMessageHandler(previous_); }
    QuietAudioWarnings(const QuietAudioWarnings &) = delete;
    QuietAudioWarnings &operator=(const QuietAudioWarnings &) = delete;

private:
    static void drop(QtMsgType, const QMessageLogContext &, const QString &) {}
    QtMessageHandler previous_;
};

} // namespace

SoundPlayer::SoundPlayer(QObject *parent, Report report) : QObject(parent), report_(std::move(report)) {}

void SoundPlayer::play(const QString &source)
{
    if (failed_)
        return;
    QSoundEffect *effect = effectFor(source);
    if (!effect)
        return;
    effect->stop();
    effect->play();
}

QSoundEffect *SoundPlayer::effectFor(const QString &source)
{
    if (QSoundEffect *effect = effects_.value(source))
        return effect;
    const QuietAudioWarnings quiet;
    if (!outputChecked_) {
        outputChecked_ = true;
        if (QMediaDevices::audioOutputs().isEmpty()) {
            fail("音声出力装置がないため、結果の音を鳴らせません。");
            return nullptr;
        }
    }
    auto *effect = new QSoundEffect(this);
    effect->setSource(QUrl(source));
    if (effect->status() == QSoundEffect::Error) {
        delete effect;
        fail("結果の音を鳴らせません。");
        return nullptr;
    }
    // A sound that turns out unplayable once loaded is reported the same way.
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect->status() == QSoundEffect::Error)
            fail("結果の音を鳴らせません。");
    });
    effects_.insert(source, effect);
    return effect;
}

void SoundPlayer::fail(const char *why)
{
    if (failed_)
        return;
    failed_ = true;
    const QString line = QString::fromUtf8(why);
    if (report_) {
        report_(line);
        return;
    }
    std::fprintf(stderr, "zp4update: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
