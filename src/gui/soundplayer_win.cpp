#include "gui/soundplayer.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <cstdio>
#include <utility>

#include <windows.h>
#include <mmsystem.h>

// The Windows sound API plays a WAVE image from memory (SND_MEMORY) after
// the call has returned (SND_ASYNC), reading the bytes as it goes: they
// stay here, one buffer per source, for the player's life, and whatever
// still plays is stopped before they go.
class SoundPlayer::Backend {
public:
    ~Backend()
    {
        if (played_)
            PlaySoundW(nullptr, nullptr, 0);
    }

    // The sound's bytes, read once; nullptr (and the player told) when
    // there is no output or the resource is no sound.
    const QByteArray *waveFor(SoundPlayer *player, const QString &source);
    bool play(const QByteArray &wave);

private:
    QHash<QString, QByteArray> waves_;
    bool outputChecked_ = false;
    bool played_ = false;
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
    const QByteArray *wave = backend_->waveFor(this, source);
    // A new sound stops the one playing, the same one starts again.
    if (wave && !backend_->play(*wave))
        fail("結果の音を鳴らせません。");
}

const QByteArray *SoundPlayer::Backend::waveFor(SoundPlayer *player, const QString &source)
{
    if (const auto it = waves_.constFind(source); it != waves_.constEnd())
        return &it.value();
    if (!outputChecked_) {
        outputChecked_ = true;
        if (waveOutGetNumDevs() == 0) {
            player->fail("音声出力装置がないため、結果の音を鳴らせません。");
            return nullptr;
        }
    }
    const QUrl url(source);
    QFile file(url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile());
    QByteArray wave = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // What the sound API would refuse only later, on its own thread.
    if (wave.size() < 44 || !wave.startsWith("RIFF") || wave.mid(8, 4) != "WAVE") {
        player->fail("結果の音を鳴らせません。");
        return nullptr;
    }
    return &waves_.insert(source, std::move(wave)).value();
}

bool SoundPlayer::Backend::play(const QByteArray &wave)
{
    played_ = true;
    return PlaySoundW(reinterpret_cast<LPCWSTR>(wave.constData()), nullptr,
                      SND_MEMORY | SND_ASYNC | SND_NODEFAULT) != FALSE;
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
    std::fprintf(stderr, "zp4update: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
