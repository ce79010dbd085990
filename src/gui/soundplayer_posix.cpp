#include "gui/soundplayer.h"

#include <QAudioDevice>
#include <QHash>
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

// One sound effect per source, children of the player.
class SoundPlayer::Backend {
public:
    QSoundEffect *effectFor(SoundPlayer *player, const QString &source);

private:
    QHash<QString, QSoundEffect *> effects_;
    bool outputChecked_ = false;
};

SoundPlayer::SoundPlayer(QObject *parent, Report report)
    : QObject(parent), report_(std::move(report)), backend_(std::make_unique<Backend>())
{
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play(const QString &source)
{
    if (failed_)
        return;
    QSoundEffect *effect = backend_->effectFor(this, source);
    if (!effect)
        return;
    effect->stop();
    effect->play();
}

QSoundEffect *SoundPlayer::Backend::effectFor(SoundPlayer *player, const QString &source)
{
    if (QSoundEffect *effect = effects_.value(source))
        return effect;
    const QuietAudioWarnings quiet;
    if (!outputChecked_) {
        outputChecked_ = true;
        if (QMediaDevices::audioOutputs().isEmpty()) {
            player->fail("音声出力装置がないため、結果の音を鳴らせません。");
            return nullptr;
        }
    }
    auto *effect = new QSoundEffect(player);
    effect->setSource(QUrl(source));
    if (effect->status() == QSoundEffect::Error) {
        delete effect;
        player->fail("結果の音を鳴らせません。");
        return nullptr;
    }
    // A sound that turns out unplayable once loaded is reported the same way.
    QObject::connect(effect, &QSoundEffect::statusChanged, player, [player, effect] {
        if (effect->status() == QSoundEffect::Error)
            player->fail("結果の音を鳴らせません。");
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
