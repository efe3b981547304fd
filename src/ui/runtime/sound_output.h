#pragma once

#include <QUrl>

namespace askwell {

// The media framework's player on the default audio output, as the system's AudioPlayer drives it.
// It lives in the deferred module (deferred_module.h): the framework and its codecs are loaded when
// the first sound is opened, not with the program.
class SoundOutput {
public:
    enum class Event { EndOfMedia, InvalidMedia, Error };

    virtual ~SoundOutput() = default;

    virtual void SetSource(const QUrl& url) = 0;
    virtual QUrl Source() const = 0;
    // The backend has already refused the source.
    virtual bool IsInvalid() const = 0;
    // Starts from the beginning.
    virtual void PlayFromStart() = 0;
    virtual void Stop() = 0;
};

} // namespace askwell
