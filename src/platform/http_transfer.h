#pragma once

// The parts of the network module (net_module.h) that drive libcurl.

#include "platform/net_module.h"

namespace askwell::net {

void PerformTransfer(const Transfer* transfer, HttpResponse* response);
void WarmUpTransfers();

} // namespace askwell::net
