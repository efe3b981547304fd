#include "ui/runtime/audio_player.h"

#include "platform/file_util.h"
#include "ui/qt_text.h"
#include "ui/runtime/deferred_module.h"
#include "ui/runtime/sound_output.h"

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
        m_output.reset();
    }

    void Close() override {
        Stop();
        if (m_output)
            m_output->SetSource(QUrl());
    }

    void Open(const std::filesystem::path& file) override {
        Stop();
        if (SoundOutput* output = Output())
            output->SetSource(QUrl::fromLocalFile(FromUtf8(PathToUtf8(file))));
    }

    void Play(Notice notice) override {
        Finish(PlaybackEnd::Aborted);
        m_notice = std::move(notice);
        SoundOutput* output = Output();
        if (output == nullptr || output->Source().isEmpty() || output->IsInvalid()) {
            // The backend says nothing more about a source it has already refused.
            Finish(PlaybackEnd::Failed);
            return;
        }
        output->PlayFromStart();
    }

    void Stop() override {
        if (m_output)
            m_output->Stop();
        Finish(PlaybackEnd::Aborted);
    }

private:
    // Made on first use: loading the media backend and asking for the audio devices takes a while
    // and is wasted on a run that never plays anything. Null when the module cannot be loaded.
    SoundOutput* Output() {
        if (!m_output && !m_unavailable) {
            QString error;
            DeferredParts* parts = DeferredModule(&error);
            if (parts == nullptr) {
                qWarning("%s", qPrintable(error));
                m_unavailable = true;
                return nullptr;
            }
            m_output.reset(parts->MakeSoundOutput([this](SoundOutput::Event event) {
                Finish(event == SoundOutput::Event::EndOfMedia ? PlaybackEnd::Completed
                                                               : PlaybackEnd::Failed);
            }));
        }
        return m_output.get();
    }

    // Hands the end of the running playback to its notice, through the event loop so that the
    // receiver never runs inside one of its own calls to the player.
    void Finish(PlaybackEnd end) {
        if (!m_notice)
            return;
        QMetaObject::invokeMethod(
            this, [notice = std::exchange(m_notice, nullptr), end] { notice(end); }, Qt::QueuedConnection);
    }

    std::unique_ptr<SoundOutput> m_output;
    bool m_unavailable = false;
    Notice m_notice; // set while a playback runs
};

} // namespace

std::unique_ptr<AudioPlayer> MakeSystemAudioPlayer(QObject* parent) {
    return std::make_unique<SystemAudioPlayer>(parent);
}

} // namespace askwell
