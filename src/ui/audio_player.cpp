#include "ui/audio_player.h"

#include "platform/file_util.h"
#include "ui/qt_text.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QUrl>

#include <utility>

namespace askwell {
namespace {

class SystemAudioPlayer final : public AudioPlayer {
public:
    explicit SystemAudioPlayer(QObject* parent) : AudioPlayer(parent) {}

    ~SystemAudioPlayer() override {
        // Whoever waits for a notice may be going away too.
        m_notice = nullptr;
        if (m_player)
            m_player->disconnect(this);
    }

    void Close() override {
        Stop();
        if (m_player)
            m_player->setSource(QUrl());
    }

    void Open(const std::filesystem::path& file) override {
        Stop();
        Backend().setSource(QUrl::fromLocalFile(FromUtf8(PathToUtf8(file))));
    }

    void Play(Notice notice) override {
        Finish(PlaybackEnd::Aborted);
        m_notice = std::move(notice);
        QMediaPlayer& player = Backend();
        if (player.source().isEmpty() || player.mediaStatus() == QMediaPlayer::InvalidMedia) {
            // The backend says nothing more about a source it has already refused.
            Finish(PlaybackEnd::Failed);
            return;
        }
        if (player.position() != 0)
            player.setPosition(0);
        player.play();
    }

    void Stop() override {
        if (m_player)
            m_player->stop();
        Finish(PlaybackEnd::Aborted);
    }

private:
    // Made on first use: loading the media backend and asking for the audio devices takes a while
    // and is wasted on a run that never plays anything.
    QMediaPlayer& Backend() {
        if (!m_player) {
            m_player = new QMediaPlayer(this);
            m_player->setAudioOutput(new QAudioOutput(m_player));
            connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
                    [this](QMediaPlayer::MediaStatus status) {
                        if (status == QMediaPlayer::EndOfMedia)
                            Finish(PlaybackEnd::Completed);
                        else if (status == QMediaPlayer::InvalidMedia)
                            Finish(PlaybackEnd::Failed);
                    });
            connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { Finish(PlaybackEnd::Failed); });
        }
        return *m_player;
    }

    // Hands the end of the running playback to its notice, through the event loop so that the
    // receiver never runs inside one of its own calls to the player.
    void Finish(PlaybackEnd end) {
        if (!m_notice)
            return;
        QMetaObject::invokeMethod(
            this, [notice = std::exchange(m_notice, nullptr), end] { notice(end); }, Qt::QueuedConnection);
    }

    QMediaPlayer* m_player = nullptr; // child of this player
    Notice m_notice;                  // set while a playback runs
};

} // namespace

std::unique_ptr<AudioPlayer> MakeSystemAudioPlayer(QObject* parent) {
    return std::make_unique<SystemAudioPlayer>(parent);
}

} // namespace askwell
