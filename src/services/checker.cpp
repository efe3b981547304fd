#include "services/checker.h"

#include "platform/error.h"

#include <utility>

namespace askwell {

TChecker::TChecker(UpdateCheckEnvironment environment)
    : m_environment(std::move(environment)), m_thread([this] { Execute(); }) {}

TChecker::~TChecker() {
    m_cancel.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

const UpdateCheckResults& TChecker::Results() const {
    if (!Finished())
        throw Error("The update check has not finished");
    return m_results;
}

void TChecker::Execute() {
    m_environment.cancel = &m_cancel;
    m_results = CheckNow(m_environment);
    m_finished.store(true, std::memory_order_release);
}

} // namespace askwell
