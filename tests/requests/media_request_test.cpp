/*
 * Drives the media request routines in two ways. PostMediaJson runs against a fake server whose
 * replies stall, get cut short, are refused or are cancelled before sending, and ReadMediaStatus
 * and ErrorBoxText are checked on each outcome. ExchangeMedia is fed stub send and read steps that
 * may throw. Each table row gets its own temp folder, fake server and cancel flag, so no state
 * carries over between cases. The checks pin which status survives, when showError is set, and
 * whether the text is the raw body, a transfer failure or the cancellation text.
 */
#include "requests/media_request.h"

#include "media_test_support.h"
#include "platform/error.h"
#include "requests/request_cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

namespace askwell {
namespace {

using test::FakeReply;
using test::FakeServer;

// Sets only status and body; the stall and cut fields keep their defaults.
FakeReply Reply(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The status and errors of the picture, speech and transcription requests, read from real exchanges.
TEST(MediaStatus, ReadsStatusAndErrorsOfEveryAnswer) {
    // The server sends headers and then goes silent, so the one-second response timeout set in the
    // loop is what ends the request.
    FakeReply stall = Reply(200, "{}");
    stall.stallAfterHeaders = true;
    // The body stops after 4 bytes. The loop checks that those bytes, here {"da, are never
    // reported as the error text.
    FakeReply cut = Reply(200, R"({"data":[]})");
    cut.cutAfterBodyBytes = 4;
    FakeReply cutError = Reply(401, R"({"error":{"message":"Incorrect API key provided"}})");
    cutError.cutAfterBodyBytes = 4;
    // A multi-line error body that must come back byte for byte, so the reader may neither trim
    // nor reformat it.
    const std::string errorBody = "{\n  \"error\": {\"message\": \"Incorrect API key provided\"}\n}\n";

    struct Case {
        const char* name;
        FakeReply reply;
        bool refused;   // sent to a port where nobody listens
        bool cancelled; // the flag is set before the request starts
        long status;    // -1: any
        bool box;
        std::string text; // errorText: "~x" contains x, "*" any but empty, else exactly
        std::string boxText;
    };
    const Case cases[] = {
        {"200: the body is the caller's to read", Reply(200, "{}"), false, false, 200, false, "", ""},
        {"error status: the body as it came", Reply(401, errorBody), false, false, 401, true, errorBody,
         errorBody},
        {"error status without a body", Reply(500, ""), false, false, 500, true, "", ""},
        {"error status with no JSON", Reply(529, "<html>busy</html>"), false, false, 529, true,
         "<html>busy</html>", "<html>busy</html>"},
        {"time-out after the headers", stall, false, false, -1, true, "~time-out", "~time-out"},
        {"200 cut short: a failure, not a body to read", cut, false, false, 200, true, "*", "*"},
        {"error status cut short: the failure, not the partial body", cutError, false, false, 401, true, "*",
         "*"},
        {"refused", {}, true, false, 0, true, "*", "*"},
        {"cancelled: the box says so, whatever the transfer said",
         {},
         false,
         true,
         0,
         true,
         "*",
         kRequestCancelledText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeServer server;
        server.Push(c.reply);
        MediaRequestContext context = test::FakeContext(server, dir);
        // One second keeps the stalled case short; the other cases finish before any timeout.
        context.responseTimeoutSeconds = 1;
        // Pointing the origin at a port with no listener makes the connection fail before any HTTP
        // status exists, hence the expected 0.
        if (c.refused)
            context.openAiOrigin = "http://127.0.0.1:" + std::to_string(test::UnusedPort());
        // The flag lives only for this iteration and the context holds just its address, so the
        // request must complete before the loop moves on.
        const std::atomic<bool> cancel{c.cancelled};
        context.cancel = &cancel;

        // Every case posts an empty JSON object to the speech path; only the reply and the context
        // differ.
        const MediaOutcome outcome = ReadMediaStatus(PostMediaJson(context, "/v1/audio/speech", "{}"));
        // A status of -1 in the table skips this check; the stalled case uses it.
        if (c.status >= 0) {
            EXPECT_EQ(outcome.status, c.status);
        }
        EXPECT_EQ(outcome.showError, c.box);
        const auto expectText = [](const std::string& actual, const std::string& expected) {
            if (expected == "*") {
                EXPECT_FALSE(actual.empty());
            } else if (expected.starts_with("~")) {
                EXPECT_NE(actual.find(expected.substr(1)), std::string::npos) << actual;
            } else {
                EXPECT_EQ(actual, expected);
            }
        };
        expectText(outcome.errorText, c.text);
        expectText(ErrorBoxText(outcome, c.cancelled), c.boxText);
        // For cut replies the partial body must not stand in for the failure, for either a 200 or
        // an error status.
        if (c.reply.cutAfterBodyBytes >= 0) {
            EXPECT_NE(outcome.errorText, c.reply.body.substr(0, 4)) << "the bytes that arrived";
        }
        // A cancelled request never reaches the server and errorText keeps the transfer's own
        // failure. Only ErrorBoxText, given the cancelled flag, replaces it with
        // kRequestCancelledText.
        if (c.cancelled) {
            EXPECT_NE(outcome.errorText, kRequestCancelledText);
            EXPECT_EQ(server.RequestCount(), 0u);
        }
    }
}

// What the request routines do around the reader: what their own steps throw becomes the box's text,
// and the body is read only from a whole 200 answer.
TEST(MediaExchange, StepsThatThrowBecomeTheBox) {
    // Result adds a field the read step fills, so the test can see whether ExchangeMedia handed
    // the body on.
    struct Result : MediaOutcome {
        std::string read;
    };
    HttpResponse ok;
    ok.status = 200;
    ok.body = "bytes";
    // Keeps ok's 200 status and body but carries a transfer error, standing for a complete status
    // line over a broken transfer.
    HttpResponse cut = ok;
    cut.error = "cut short";
    HttpResponse refused;
    refused.status = 403;
    refused.body = "no";

    struct Case {
        const char* name;
        bool sendThrows;
        const HttpResponse* answer;
        bool readThrows;
        long status;
        std::string errorText;
        std::string read;
    };
    const Case cases[] = {
        {"read", false, &ok, false, 200, "", "bytes"},
        {"the send step throws: nothing arrived", true, &ok, false, 0, "cannot delete", ""},
        {"the read step throws: the status stays", false, &ok, true, 200, "bad answer", ""},
        {"error status: the body is not read", false, &refused, false, 403, "no", ""},
        {"a 200 cut short is not read", false, &cut, false, 200, "cut short", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ExchangeMedia takes a send step that returns an HttpResponse and a read step that fills
        // the result from the body; either step may throw Error.
        const Result result = ExchangeMedia<Result>(
            [&] {
                if (c.sendThrows)
                    throw Error("cannot delete");
                return *c.answer;
            },
            [&](const std::string& body, Result& into) {
                if (c.readThrows)
                    throw Error("bad answer");
                into.read = body;
            });
        EXPECT_EQ(result.status, c.status);
        // showError is expected exactly when there is error text, so an empty errorText in the
        // table marks a success.
        EXPECT_EQ(result.showError, !c.errorText.empty());
        EXPECT_EQ(result.errorText, c.errorText);
        EXPECT_EQ(result.read, c.read);
    }
}

} // namespace
} // namespace askwell
