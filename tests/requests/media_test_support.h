#pragma once

#include "platform/text_util.h"
#include "requests/media_request.h"
#include "support/fake_server.h"
#include "support/multipart.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace askwell::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A context that sends to the fake server and writes into the test's folder.
inline MediaRequestContext FakeContext(const FakeServer& server, const TempDir& dir) {
    ::setenv("no_proxy", "*", 1); // a proxy from the environment must not see loopback traffic
    MediaRequestContext context;
    context.apiKey = "sk-test";
    context.connectionTimeoutSeconds = 30;
    context.responseTimeoutSeconds = 30;
    context.dataFolder = dir.Path();
    context.openAiOrigin = server.Origin();
    return context;
}

// The headers the request routines set, in the order the server saw them.
inline HeaderList OwnHeaders(const RecordedRequest& request) {
    HeaderList own;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = AsciiLower(name);
        if (lower == "authorization" || lower == "content-type")
            own.emplace_back(name,
                             lower == "content-type" && StartsWith(value, "multipart/form-data; boundary=")
                                 ? "multipart/form-data; boundary=..."
                                 : value);
    }
    return own;
}

inline ReceivedPart TextPart(const std::string& name, const std::string& value) {
    return {"form-data; name=\"" + name + "\"", "", value};
}

inline ReceivedPart FilePart(const std::string& name, const std::string& fileName, const std::string& type,
                             const std::string& bytes) {
    return {"form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"", type, bytes};
}

} // namespace askwell::test
