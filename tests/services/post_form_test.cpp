/*
 * Tests PostForm, which sends "name=value" fields as a URL-encoded UTF-8 form over HTTPS and
 * returns the answer body converted to UTF-8. The fixture runs a TLS FakeServer and passes its CA
 * file. The tests check the recorded body and headers, how the answer's charset is handled, that
 * an error status still returns its text, and that failures throw Error with a recognisable
 * message.
 */
#include "services/post_form.h"

#include "platform/error.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace askwell {
namespace {

using test::FakeServer;

constexpr long kPatientMs = 30000;

class PostFormTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("no_proxy", "*", 1); }

    // Posts to the fixture server's check path, with the patient time-out and the server's own CA
    // file as the only trust anchor.
    std::string Post(const std::vector<std::string>& fields) {
        return PostForm(m_server.Origin() + "/php/check2.php", fields, kPatientMs,
                        {.caFile = m_server.CaFile()});
    }

    FakeServer m_server{FakeServer::Mode::Tls};
};

TEST_F(PostFormTest, SendsAUrlEncodedUtf8Form) {
    m_server.Reply(200, "OK", "text/html; charset=UTF-8");
    // Spaces become %20, and "&", "+" and "=" inside a value are escaped. Bytes outside ASCII are
    // percent-encoded one by one. A field without "=" gets an empty value, and only the first "="
    // splits name from value, as "eq=x=y" and "=novalue" show.
    EXPECT_EQ(Post({"cmd=check", "appname=ORVANTE - Askwell", "q=a&b+c", "eq=x=y", "utf=\xC3\xA9\xE2\x82\xAC",
                    "bare", "empty=", "=novalue"}),
              "OK");
    const test::RecordedRequest request = m_server.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/php/check2.php");
    EXPECT_EQ(request.body, "cmd=check&appname=ORVANTE%20-%20Askwell&q=a%26b%2Bc&eq=x%3Dy&utf=%C3%A9%E2%82%AC"
                            "&bare=&empty=&=novalue");
    // Asks the server to close after the answer, so each PostForm uses its own connection.
    EXPECT_EQ(request.Header("Connection"), "close");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
}

// Each row serves a body under a given Content-Type, and the result must always be UTF-8. A
// byte-order mark is dropped, and a quoted charset after other parameters is still found. UTF-16
// follows its mark. Without a charset, a valid UTF-8 body is kept as it is; otherwise it is
// converted the same way as the Latin-1 row.
TEST_F(PostFormTest, DecodesTheAnswerByItsCharset) {
    struct Case {
        const char* label;
        std::string body;
        std::string contentType;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", "caf\xC3\xA9", "text/html; charset=UTF-8", "caf\xC3\xA9"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFOK", "text/plain;charset=utf-8", "OK"},
        {"Latin-1", "caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"quoted Windows-1252", "\x80 5", "text/plain; format=flowed; charset=\"windows-1252\"",
         "\xE2\x82\xAC 5"},
        {"UTF-16LE", std::string("O\0K\0", 4), "text/plain; charset=utf-16le", "OK"},
        {"UTF-16 with a big-endian mark", std::string("\xFE\xFF\0O\0K", 6), "text/plain; charset=UTF-16",
         "OK"},
        {"no charset, valid UTF-8", "\xC3\xA9", "text/html", "\xC3\xA9"},
        {"no charset, not UTF-8", "\xE9", "text/html", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_server.Reply(200, c.body, c.contentType);
        EXPECT_EQ(Post({"cmd=check"}), c.expected);
    }
}

// An error status does not throw: its body comes back like any answer, so callers must judge the
// text themselves.
TEST_F(PostFormTest, ErrorStatusComesBackAsText) {
    m_server.Reply(503, "Service Unavailable", "text/plain");
    EXPECT_EQ(Post({"cmd=check"}), "Service Unavailable");
}

// Every row must throw Error whose text contains the given fragment. Fragments leave out the first
// letter, as in "onnect" and "imeout", so either capitalisation matches. The silent listener
// accepts but never answers, so only the 300 ms time-out can end that row.
TEST_F(PostFormTest, FailuresRaiseTheClientsMessage) {
    FakeServer plain(FakeServer::Mode::Plain);
    test::SilentListener silent;
    struct Case {
        const char* label;
        std::string address;
        std::string caFile;
        long timeoutMs;
        std::string messagePart;
    };
    const Case cases[] = {
        {"plain http is refused", plain.Origin() + "/php/check2.php", "", kPatientMs, "HTTPS only"},
        {"nothing listening", "https://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", "", kPatientMs,
         "onnect"},
        {"certificate not trusted", m_server.Origin() + "/", "", kPatientMs, "certificate"},
        {"no handshake within the time-out", "https://127.0.0.1:" + std::to_string(silent.Port()) + "/",
         m_server.CaFile().string(), 300, "imeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            PostForm(c.address, {"cmd=check"}, c.timeoutMs, {.caFile = c.caFile});
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
    // Plain HTTP is refused before sending, and the untrusted certificate fails in the handshake,
    // so neither server read a request.
    EXPECT_EQ(plain.RequestCount(), 0u);
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

} // namespace
} // namespace askwell
