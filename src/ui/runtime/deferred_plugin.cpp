// The deferred module's plugin object: what Qt's plugin loader hands the program (deferred_module.h).
#include "ui/runtime/deferred_plugin.h"

#include "ui/runtime/deferred_module.h"

#include <QObject>

namespace askwell {

class DeferredPlugin final : public QObject, public DeferredParts {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ASKWELL_DEFERRED_PARTS_IID)
    Q_INTERFACES(askwell::DeferredParts)

public:
    AnswerView* MakeAnswerView(const AnswerViewSetup& setup) override { return MakeWebAnswerView(setup); }

    SoundOutput* MakeSoundOutput(const std::function<void(SoundOutput::Event)>& onEvent) override {
        return MakeMediaSoundOutput(onEvent);
    }
};

} // namespace askwell

#include "deferred_plugin.moc"
