/*
 * Runs one update check on the worker thread: Execute points the environment at the thread's
 * cancel flag, stores CheckNow's results and only then publishes Finished, and Results refuses to
 * answer before that.
 */
#include "services/checker.h"

#include "platform/error.h"

#include <utility>

namespace askwell {

TChecker::TChecker(UpdateCheckEnvironment environment, std::function<void()> onFinished)
    : m_environment(std::move(environment)),
      m_thread([this](const std::atomic<bool>& cancel) { Execute(cancel); }, std::move(onFinished)) {}

// The WorkerCall cancels the request still in flight and joins.
TChecker::~TChecker() = default;

const UpdateCheckResults& TChecker::Results() const {
    if (!Finished())
        throw Error("The update check has not finished");
    return m_results;
}

void TChecker::Execute(const std::atomic<bool>& cancel) {
    m_environment.cancel = &cancel;
    m_results = CheckNow(m_environment);
    // Stored after m_results, so an acquire load that sees true also sees the results.
    m_finished.store(true, std::memory_order_release);
}

} // namespace askwell
