#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

TEST(RedactSecrets, NoKeyOfASecretHeaderSurvives) {
    struct Case {
        const char* name;
        HttpHeaders headers;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"bearer value and key alone",
         {{"Authorization", "Bearer sk-abc123"}, {"Content-Type", "application/json"}},
         "header 'Authorization: Bearer sk-abc123' refused; key sk-abc123",
         "header 'Authorization: [redacted]' refused; key [redacted]"},
        {"Anthropic's key header",
         {{"x-api-key", "sk-ant-999"}, {"anthropic-version", "2023-06-01"}},
         "sent sk-ant-999 with 2023-06-01",
         "sent [redacted] with 2023-06-01"},
        {"Google's key header, any letter case",
         {{"X-Goog-Api-Key", "AIza42"}},
         "AIza42AIza42",
         "[redacted][redacted]"},
        {"other headers are no secret",
         {{"Content-Type", "application/json"}},
         "application/json",
         "application/json"},
        {"an empty key hides nothing",
         {{"Authorization", "Bearer "}},
         "Could not resolve host",
         "Could not resolve host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactSecrets(c.text, c.headers), c.expected);
    }
}

} // namespace
} // namespace askwell
