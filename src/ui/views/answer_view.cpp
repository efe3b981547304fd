#include "ui/views/answer_view.h"

#include "ui/runtime/deferred_module.h"

namespace askwell {

std::unique_ptr<AnswerView> MakeAnswerView(const AnswerViewSetup& setup, QString* error) {
    const auto make = reinterpret_cast<MakeAnswerViewFunction>(DeferredModuleSymbol(kMakeAnswerViewSymbol, error));
    if (make == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<AnswerView>(make(setup));
}

} // namespace askwell
