#pragma once

#include "ui/runtime/sound_output.h"
#include "ui/views/answer_view.h"
#include "askwell_deferred_module.h"

#include <QString>
#include <QtPlugin>

#include <functional>

namespace askwell {

// The parts of the program behind the heaviest libraries, the web engine of the answer view and
// the media framework of the audio player, live in one Qt plugin that every program loads only
// when it first needs one of them; the application does so after its window is on screen. Qt's
// plugin loader refuses a plugin built against another Qt; the build tag in the interface's
// identifier refuses one from another build of this program.
class DeferredParts {
public:
    virtual ~DeferredParts() = default;

    // A view as MakeAnswerView describes it.
    virtual AnswerView* MakeAnswerView(const AnswerViewSetup& setup) = 0;
    // A player whose events are its own signals, on the thread that made it, for as long as it lives.
    virtual SoundOutput* MakeSoundOutput(const std::function<void(SoundOutput::Event)>& onEvent) = 0;
};

// The module's parts, loading it from the module folders (platform/modules.h) on first use; it then
// stays loaded. Null with *error set when it cannot be found or loaded. Call on the user-interface
// thread, with a QApplication.
DeferredParts* DeferredModule(QString* error);

} // namespace askwell

#define ASKWELL_DEFERRED_PARTS_IID "askwell.DeferredParts/" ASKWELL_DEFERRED_TAG
Q_DECLARE_INTERFACE(askwell::DeferredParts, ASKWELL_DEFERRED_PARTS_IID)
