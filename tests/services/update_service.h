#pragma once

#include "services/check.h"
#include "support/fake_server.h"

#include <cstdlib>
#include <string>

namespace askwell::test {

inline constexpr long kPatientMs = 30000; // the machine running the tests may be busy
inline constexpr const char* kToday = "2024-05-01";
inline constexpr const char* kGuid = "fa4a0304-244a-4d77-b8f1-a3e73f48054d";
inline constexpr const char* kOs = "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64, x86_64)";

// An answer of the update service: version, address, a line the check ignores, the status.
inline std::string UpdateAnswer(const std::string& version, const std::string& url,
                                const std::string& result = "1") {
    return "<version>" + version + "</version>\n<url>" + url + "</url>\n<notes>Fixes</notes>\n<result>" +
           result + "</result>\n";
}

// The check of version 5.3 on kToday against `server`, with its store in `dir`.
inline UpdateCheckEnvironment TestEnvironment(const FakeServer& server, const TempDir& dir) {
    // A proxy from the environment must not see loopback test traffic.
    ::setenv("no_proxy", "*", 1);
    UpdateCheckEnvironment env;
    env.runningVersion = "5.3";
    env.title = "ORVANTE - Askwell";
    env.today = kToday;
    env.osDescription = kOs;
    env.localeName = "en-US";
    env.readMachineGuid = [] { return std::string(kGuid); };
    env.storeFile = UpdateStoreFile("ORVANTE", "Askwell", dir.Path());
    env.serviceOrigin = server.Origin();
    env.caFile = server.CaFile();
    env.timeoutMs = kPatientMs;
    return env;
}

} // namespace askwell::test
