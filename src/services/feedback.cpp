/*
 * Checks and posts the feedback form. SendFeedback checks the trimmed message and any e-mail
 * address, then builds the fields with FeedbackFields, which puts the mark text from
 * FeedbackMarkText before the message. It posts them through PostForm to the service. IsValidEmail
 * matches against a PCRE2 pattern that is compiled on first use and shared by later calls, each
 * call with its own match data.
 */
#include "services/feedback.h"

#include "platform/error.h"
#include "platform/text_util.h"
#include "services/post_form.h"

#include <pcre2.h>

#include <exception>
#include <memory>

namespace askwell {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled once; PCRE2 lets any number of threads match with one compiled pattern.
const pcre2_code* EmailRegex() {
    // A function-local static is initialized once and thread-safely on the first call; if
    // compiling throws, the static stays uninitialized and the next call compiles again.
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* compiled =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kEmailPattern.data()), kEmailPattern.size(), PCRE2_UTF,
                          &errorCode, &errorOffset, nullptr);
        if (!compiled) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(errorCode, message, sizeof message);
            throw Error("E-mail pattern: " + std::string(reinterpret_cast<const char*>(message)));
        }
        return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
    }();
    return code.get();
}

} // namespace

bool IsValidEmail(std::string_view text) {
    if (!IsValidUtf8(text))
        return false;
    const pcre2_code* code = EmailRegex();
    const std::unique_ptr<pcre2_match_data, MatchDataDeleter> matchData(
        pcre2_match_data_create_from_pattern(code, nullptr));
    // pcre2_match_data_create_from_pattern returns null only when memory cannot be had, so that
    // failure is reported as bad_alloc.
    if (!matchData)
        throw std::bad_alloc();
    // PCRE2_NOTEMPTY rejects an empty match, so an empty text is never an address; any negative
    // code (no match or a matching error) gives false.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NOTEMPTY,
                       matchData.get(), nullptr) >= 0;
}

std::string FeedbackMarkText(std::string_view english, std::string_view caption) {
    std::string text(english);
    if (caption != english)
        text += " (" + std::string(caption) + ")";
    return text;
}

std::vector<std::string> FeedbackFields(const FeedbackRequest& request) {
    std::string composed;
    if (request.mark == FeedbackMark::Like)
        composed = FeedbackMarkText(kLikeText, request.likeCaption) + "\r";
    else if (request.mark == FeedbackMark::Dislike)
        composed = FeedbackMarkText(kDislikeText, request.dislikeCaption) + "\r";
    // The CR ends the mark's line; with FeedbackMark::None the field holds only the trimmed
    // message.
    composed += Trim(request.message);

    std::vector<std::string> fields = {
        "cmd=feedback",
        "appname=" + request.title,
        "version=" + request.versionText,
        "feedback=" + composed,
    };
    if (const std::string email = Trim(request.email); !email.empty())
        fields.push_back("email=" + email);
    return fields;
}

FeedbackOutcome SendFeedback(const FeedbackRequest& request) {
    try {
        // A mark alone is never sent.
        if (Trim(request.message).empty())
            return FeedbackOutcome::EmptyMessage;
        if (const std::string email = Trim(request.email); !email.empty() && !IsValidEmail(email))
            return FeedbackOutcome::InvalidEmail;
        // HTTPS only: no second attempt over plain HTTP.
        const std::string answer =
            PostForm(request.serviceOrigin + std::string(kFeedbackPath), FeedbackFields(request),
                     request.timeoutMs, {.caFile = request.caFile});
        // The answer is trimmed, so "OK\r\n" counts as delivered; anything thrown while checking
        // or posting, bad_alloc included, becomes NotDelivered below.
        return Trim(answer) == "OK" ? FeedbackOutcome::Delivered : FeedbackOutcome::NotDelivered;
    } catch (const std::exception&) {
        return FeedbackOutcome::NotDelivered;
    }
}

} // namespace askwell
