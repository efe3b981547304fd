// The media framework side of the system's audio player (sound_output.h), in the deferred module.
#include "ui/runtime/deferred_plugin.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

namespace askwell {

namespace {

// Plays a sound through a QMediaPlayer and turns its status changes and errors into the three
// SoundOutput events.
class MediaSoundOutput final : public SoundOutput {
public:
    explicit MediaSoundOutput(const std::function<void(Event)>& onEvent) : m_player(new QMediaPlayer) {
        m_player->setAudioOutput(new QAudioOutput(m_player.get()));
        // Only EndOfMedia and InvalidMedia are passed on; every other status is ignored. The
        // player is the context, so the connection ends with it.
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
                         [onEvent](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia)
                                 onEvent(Event::EndOfMedia);
                             else if (status == QMediaPlayer::InvalidMedia)
                                 onEvent(Event::InvalidMedia);
                         });
        // Every error the player reports becomes Event::Error, whatever its kind.
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                         [onEvent] { onEvent(Event::Error); });
    }

    // The disconnect keeps the callbacks from running while the player is destroyed.
    ~MediaSoundOutput() override {
        // Whoever receives the events may be going away too.
        m_player->disconnect();
    }

    void SetSource(const QUrl& url) override { m_player->setSource(url); }
    QUrl Source() const override { return m_player->source(); }
    bool IsInvalid() const override { return m_player->mediaStatus() == QMediaPlayer::InvalidMedia; }

    // A sound that ended or was stopped midway is rewound, so each play starts at zero.
    void PlayFromStart() override {
        if (m_player->position() != 0)
            m_player->setPosition(0);
        m_player->play();
    }

    void Stop() override { m_player->stop(); }

private:
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace

SoundOutput* MakeMediaSoundOutput(const std::function<void(SoundOutput::Event)>& onEvent) {
    return new MediaSoundOutput(onEvent);
}

} // namespace askwell
