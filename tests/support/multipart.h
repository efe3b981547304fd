/*
 * Decodes a recorded multipart/form-data body into its parts, each with its disposition, content
 * type and bytes, for tests to compare; parts compare field by field and print with their byte
 * count instead of their bytes.
 */
#pragma once

#include "platform/text_util.h"
#include "support/fake_server.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace askwell::test {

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
    // 9 is the length of "boundary=", so the delimiter is "--" plus all that follows it in the
    // header.
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = request.body;
    std::vector<ReceivedPart> parts;
    size_t pos = body.find(delimiter);
    // The loop ends at the closing delimiter, the one followed by "--"; headStart skips the CRLF
    // after the delimiter.
    while (pos != std::string::npos && body.compare(pos + delimiter.size(), 2, "--") != 0) {
        const size_t headStart = pos + delimiter.size() + 2;
        const size_t headEnd = body.find("\r\n\r\n", headStart);
        const size_t next = body.find("\r\n" + delimiter, headEnd);
        // A part without a blank line after its headers, or without a delimiter after it, makes
        // the whole result empty.
        if (headEnd == std::string::npos || next == std::string::npos)
            return {};
        ReceivedPart part;
        const std::string head = body.substr(headStart, headEnd - headStart);
        size_t lineStart = 0;
        // <= lets the last header line, which has no CRLF of its own, be read: lineEnd becomes
        // head.size() and lineStart then passes it.
        while (lineStart <= head.size()) {
            const size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            // Names match without regard to case while values keep theirs; 21 and 14 are the
            // lengths of the two prefixes.
            if (StartsWith(AsciiLower(line), "content-disposition: "))
                part.disposition = line.substr(21);
            else if (StartsWith(AsciiLower(line), "content-type: "))
                part.contentType = line.substr(14);
            lineStart = lineEnd + 2;
        }
        // The CRLF before the next delimiter belongs to that delimiter, not to the part; pos then
        // lands on the delimiter itself.
        part.bytes = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        pos = next + 2;
    }
    return parts;
}

} // namespace askwell::test
