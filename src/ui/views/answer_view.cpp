/*
 * Makes the rendered answer view from the deferred module's parts; when the module is not
 * available, it returns null with the module's error text left in `error`.
 */
#include "ui/views/answer_view.h"

#include "ui/runtime/deferred_module.h"

namespace askwell {

std::unique_ptr<AnswerView> MakeAnswerView(const AnswerViewSetup& setup, QString* error) {
    DeferredParts* parts = DeferredModule(error);
    if (parts == nullptr) {
        return nullptr;
    }
    // The returned unique_ptr takes ownership of the view the module makes, so the caller owns it.
    return std::unique_ptr<AnswerView>(parts->MakeAnswerView(setup));
}

} // namespace askwell
