// A network module as another build of the program would leave it: the entry point is there, the
// build tag is not this build's.
#include "platform/net_module.h"

namespace {

constexpr askwell::net::Api kStaleApi = {"another build", nullptr, nullptr, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) const askwell::net::Api* askwell_net_api() {
    return &kStaleApi;
}
