#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

namespace askwell {

// How one playback ended, as its completion notice reports it.
enum class PlaybackEnd {
    Completed, // the sound played to its end
    Aborted,   // stopped or closed before the end
    Failed,    // the file could not be opened, decoded or played
};

// Plays one audio file at a time. Playback is asynchronous; its notice arrives later through the
// event loop of the thread the player lives in, never from inside Play, Stop or Close.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using Notice = std::function<void(PlaybackEnd)>;

    explicit AudioPlayer(QObject* parent = nullptr) : QObject(parent) {}

    // Releases the open file, stopping a playback first; a closed player holds no file.
    virtual void Close() = 0;
    // Opens a file for playing; what it holds is found out when it plays.
    virtual void Open(const std::filesystem::path& file) = 0;
    // Starts playing the open file from its start and returns at once; `notice` receives how this
    // playback ended, once.
    virtual void Play(Notice notice) = 0;
    // Silences the playback at once; the file stays open.
    virtual void Stop() = 0;
};

// The player of the running program: Qt Multimedia on the default audio output.
std::unique_ptr<AudioPlayer> MakeSystemAudioPlayer(QObject* parent = nullptr);

} // namespace askwell
