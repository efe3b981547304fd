#pragma once

#include "platform/text_util.h"
#include "requests/media_request.h"
#include "support/fake_server.h"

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

struct ReceivedPart {
    std::string disposition; // the Content-Disposition value
    std::string contentType; // empty when the part has none
    std::string bytes;

    bool operator==(const ReceivedPart&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ReceivedPart& part) {
    return out << "{" << part.disposition << " | " << part.contentType << " | " << part.bytes.size()
               << " bytes}";
}

// Splits a multipart/form-data body as a server would.
inline std::vector<ReceivedPart> ParseMultipart(const RecordedRequest& request) {
    const std::string type = request.Header("Content-Type");
    const size_t at = type.find("boundary=");
    if (at == std::string::npos)
        return {};
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = request.body;
    std::vector<ReceivedPart> parts;
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos && body.compare(pos + delimiter.size(), 2, "--") != 0) {
        const size_t headStart = pos + delimiter.size() + 2;
        const size_t headEnd = body.find("\r\n\r\n", headStart);
        const size_t next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos)
            return {};
        ReceivedPart part;
        const std::string head = body.substr(headStart, headEnd - headStart);
        size_t lineStart = 0;
        while (lineStart <= head.size()) {
            const size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            if (StartsWith(AsciiLower(line), "content-disposition: "))
                part.disposition = line.substr(21);
            else if (StartsWith(AsciiLower(line), "content-type: "))
                part.contentType = line.substr(14);
            lineStart = lineEnd + 2;
        }
        part.bytes = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        pos = next + 2;
    }
    return parts;
}

inline ReceivedPart TextPart(const std::string& name, const std::string& value) {
    return {"form-data; name=\"" + name + "\"", "", value};
}

inline ReceivedPart FilePart(const std::string& name, const std::string& fileName, const std::string& type,
                             const std::string& bytes) {
    return {"form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"", type, bytes};
}

} // namespace askwell::test
