/*
 * Tests the feedback service in three layers: IsValidEmail against a table of addresses,
 * FeedbackFields for the form fields built from a FeedbackRequest, and SendFeedback end to end
 * against a TLS FakeServer. The send tests read back what the server recorded: the exact
 * URL-encoded body, that only a trimmed "OK" answer counts as delivered, that refused input never
 * opens a connection, and that transport failures give NotDelivered with no retry.
 */
#include "services/feedback.h"

#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace askwell {
namespace {

using test::FakeServer;

// Thirty seconds, so only a real failure, not a slow run, ends an exchange early.
constexpr long kPatientMs = 30000;

// Each row pairs an address with whether IsValidEmail must accept it. One final line break is
// accepted, but two breaks, a break followed by more text, and leading or trailing blanks are
// refused. Both rows with bytes outside ASCII are refused.
TEST(IsValidEmailTest, Cases) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"user@example.com", true},
        {"first.last+tag_1@sub-domain.example.org", true},
        {"a@b.c", true},
        {"a@b.c-d.e", true},
        {"a@b.co.uk", true},
        {"a@b-.c", true},          // hyphens anywhere in the first domain part
        {"a@example.com\n", true}, // PCRE's "$" also matches before a final line break
        {"", false},
        {"user", false},
        {"user@example", false},  // no dot after the "@"
        {"user@example.", false}, // ends in a dot
        {"user@example.com.", false},
        {"user@example.co-", false}, // ends in a hyphen
        {"@example.com", false},
        {"us er@example.com", false},
        {"user@@example.com", false},
        {"user@exa_mple.com", false},
        {"user@example.com ", false},
        {" user@example.com", false},
        {"user@example.com\n\n", false},
        {"us\xC3\xA9r@example.com", false},
        {"user@ex\xFF.com", false}, // not UTF-8
        {"user@example.com\nx@y.z", false},
    };
    for (const Case& c : cases) {
        // Puts the address into any failure message, so the failing row can be told apart from the
        // single shared EXPECT line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidEmail(c.text), c.valid);
    }
}

// A mark puts its English phrase first and adds the shown caption in parentheses only when the
// caption differs from it. A lone carriage return joins the phrase to the message. Messages are
// trimmed at both ends but keep inner line breaks. An address is trimmed, and it is left out
// entirely when blank.
TEST(FeedbackFieldsTest, ComposesMarkMessageAndAddress) {
    struct Case {
        const char* label;
        FeedbackMark mark;
        std::string likeCaption;
        std::string dislikeCaption;
        std::string message;
        std::string email;
        std::vector<std::string> fields;
    };
    // Fields every request starts with, in this order: command, the title as application name, and
    // the version text.
    const std::vector<std::string> head = {"cmd=feedback", "appname=ORVANTE - Askwell", "version=5.3"};
    // Appends a case's own fields to a copy of head. For example, fields({"feedback=Nice."}) gives
    // four fields, the last being the feedback.
    auto fields = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {"no mark", FeedbackMark::None, "I like it!", "I dislike it!", "Nice.", "",
         fields({"feedback=Nice."})},
        {"like", FeedbackMark::Like, "I like it!", "I dislike it!", "Nice.", "",
         fields({"feedback=I like it!\rNice."})},
        {"dislike", FeedbackMark::Dislike, "I like it!", "I dislike it!", "Slow.", "",
         fields({"feedback=I dislike it!\rSlow."})},
        {"translated like", FeedbackMark::Like, "Es gef\xC3\xA4llt mir!", "Mag ich nicht!", "Gut.", "",
         fields({"feedback=I like it! (Es gef\xC3\xA4llt mir!)\rGut."})},
        {"translated dislike", FeedbackMark::Dislike, "Es gef\xC3\xA4llt mir!", "Mag ich nicht!", "Nein.", "",
         fields({"feedback=I dislike it! (Mag ich nicht!)\rNein."})},
        {"trimmed, inner line breaks kept", FeedbackMark::None, "I like it!", "I dislike it!",
         "\r\n\t  line 1\r\nline 2 \r\n\r\n", "", fields({"feedback=line 1\r\nline 2"})},
        {"address trimmed", FeedbackMark::None, "I like it!", "I dislike it!", "Hi", " me@example.com\t",
         fields({"feedback=Hi", "email=me@example.com"})},
        {"blank address sends no field", FeedbackMark::Like, "I like it!", "I dislike it!", "Hi", " \t ",
         fields({"feedback=I like it!\rHi"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FeedbackRequest request;
        request.mark = c.mark;
        request.likeCaption = c.likeCaption;
        request.dislikeCaption = c.dislikeCaption;
        request.message = c.message;
        request.email = c.email;
        // Title and version are fixed for all cases and match head, so only the varying parts
        // decide the expected list.
        request.title = "ORVANTE - Askwell";
        request.versionText = "5.3";
        EXPECT_EQ(FeedbackFields(request), c.fields);
    }
}

// Fixture running a TLS FakeServer per test. Request() builds a dislike feedback aimed at that
// server and trusts the server's own self-signed CA file.
class SendFeedbackTest : public ::testing::Test {
protected:
    // A no_proxy value of "*" keeps any proxy set in the environment out of the loopback
    // connections.
    void SetUp() override { ::setenv("no_proxy", "*", 1); }

    FeedbackRequest Request() const {
        FeedbackRequest request;
        request.mark = FeedbackMark::Dislike;
        request.message = "Too slow & too loud.";
        request.email = "me@example.com";
        request.title = "ORVANTE - Askwell";
        request.versionText = "5.3";
        request.serviceOrigin = m_server.Origin();
        request.caFile = m_server.CaFile();
        request.timeoutMs = kPatientMs;
        return request;
    }

    FakeServer m_server{FakeServer::Mode::Tls};
};

// Each row queues one status 200 answer. Only "OK", possibly surrounded by blanks and line breaks,
// is Delivered. A lower-case variant, extra text, a second line or an empty body are not. The
// checks after the loop read the last request, which every row sends identically.
TEST_F(SendFeedbackTest, PostsTheFormAndSucceedsOnlyOnOk) {
    struct Case {
        const char* answer;
        FeedbackOutcome outcome;
    };
    const Case cases[] = {
        {"OK", FeedbackOutcome::Delivered},           {"OK\n", FeedbackOutcome::Delivered},
        {"\r\n OK \r\n", FeedbackOutcome::Delivered}, {"ok", FeedbackOutcome::NotDelivered},
        {"OK.", FeedbackOutcome::NotDelivered},       {"OK\nOK", FeedbackOutcome::NotDelivered},
        {"ERROR", FeedbackOutcome::NotDelivered},     {"", FeedbackOutcome::NotDelivered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_server.Reply(200, c.answer, "text/html; charset=UTF-8");
        EXPECT_EQ(SendFeedback(Request()), c.outcome);
    }
    const test::RecordedRequest request = m_server.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/php/feedback.php");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    // The mark's phrase and the message are joined by a carriage return, encoded %0D. The
    // ampersand in the message becomes %26 and the at sign becomes %40, so neither can be read as
    // form syntax.
    EXPECT_EQ(request.body,
              "cmd=feedback&appname=ORVANTE%20-%20Askwell&version=5.3"
              "&feedback=I%20dislike%20it%21%0DToo%20slow%20%26%20too%20loud.&email=me%40example.com");
}

// A blank message is refused even with a mark and a valid address, and so is an address that
// IsValidEmail rejects. Each gets its own outcome before any connection is made, so the server
// must count zero requests afterwards.
TEST_F(SendFeedbackTest, RefusedInputSendsNothing) {
    struct Case {
        const char* label;
        std::string message;
        std::string email;
        FeedbackOutcome outcome;
    };
    const Case cases[] = {
        {"empty message", "", "", FeedbackOutcome::EmptyMessage},
        {"blanks and line breaks, with a mark", " \r\n\t\r\n ", "me@example.com",
         FeedbackOutcome::EmptyMessage},
        {"address without a dot", "Hi", "me@example", FeedbackOutcome::InvalidEmail},
        {"address ending in a hyphen", "Hi", "me@example.co-", FeedbackOutcome::InvalidEmail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FeedbackRequest request = Request();
        request.message = c.message;
        request.email = c.email;
        EXPECT_EQ(SendFeedback(request), c.outcome);
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

// The loop aims the request at a plain-HTTP server and at a port with no listener, and both give
// NotDelivered. The plain server records nothing, so the client never falls back from HTTPS to
// HTTP.
TEST_F(SendFeedbackTest, FailuresAreNotDelivered) {
    FakeServer plain(FakeServer::Mode::Plain);
    plain.Reply(200, "OK", "text/plain");
    FeedbackRequest request = Request();
    for (const std::string& origin :
         {plain.Origin(), "https://127.0.0.1:" + std::to_string(test::UnusedPort())}) {
        SCOPED_TRACE(origin);
        request.serviceOrigin = origin;
        EXPECT_EQ(SendFeedback(request), FeedbackOutcome::NotDelivered);
    }
    // No second attempt over plain HTTP.
    EXPECT_EQ(plain.RequestCount(), 0u);

    // This reply drops the connection before any header. The request does arrive (count 1), but
    // with no answer the outcome must still be NotDelivered.
    m_server.Push({.body = "OK", .cutBeforeHeaders = true});
    EXPECT_EQ(SendFeedback(Request()), FeedbackOutcome::NotDelivered);
    EXPECT_EQ(m_server.RequestCount(), 1u);
}

} // namespace
} // namespace askwell
