#pragma once

#include "platform/tr_later.h"
#include "services/post_form.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kFeedbackPath = "/php/feedback.php";
inline constexpr long kFeedbackTimeoutMs = 3000;
// What the window lets the user type into the message and the e-mail field.
inline constexpr int kFeedbackMessageMaxLength = 10000;
inline constexpr int kFeedbackEmailMaxLength = 100;
inline constexpr std::string_view kLikeText = TrLater("I like it!");
inline constexpr std::string_view kDislikeText = TrLater("I dislike it!");
// Matched under PCRE semantics, where "$" also matches before a final line break.
inline constexpr std::string_view kEmailPattern =
    "^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$";

// Whether the whole text matches kEmailPattern (an empty match does not count). Text that is not
// valid UTF-8 is no address.
bool IsValidEmail(std::string_view text);

// The mark as sent: the English text, followed by " (" caption ")" when the panel shows a
// translation.
std::string FeedbackMarkText(std::string_view english, std::string_view caption);

enum class FeedbackMark { None, Like, Dislike };

// Everything the feedback window holds when "Send" is pressed.
struct FeedbackRequest {
    FeedbackMark mark = FeedbackMark::None;
    std::string likeCaption{kLikeText}; // the panels' captions as shown
    std::string dislikeCaption{kDislikeText};
    std::string message; // as typed
    std::string email;   // as typed
    std::string title;   // "ORVANTE - Askwell"
    std::string versionText;
    std::string serviceOrigin = DefaultMakerOrigin(); // "https://host" of the feedback service
    std::filesystem::path caFile;                     // tests: trust anchors of the fake service
    long timeoutMs = kFeedbackTimeoutMs;
};

// The form fields in the order sent: the message and the e-mail address trimmed of blanks and
// control characters, the mark followed by a CR before the message, "email=" only when an address
// is given.
std::vector<std::string> FeedbackFields(const FeedbackRequest& request);

enum class FeedbackOutcome {
    EmptyMessage, // nothing to send: the window beeps and puts the focus in the message
    InvalidEmail, // the address is malformed: nothing is sent
    Delivered,    // the service answered "OK"
    NotDelivered, // anything else, a failure or a time-out included
};

// Checks the input and posts it to serviceOrigin + kFeedbackPath, over HTTPS only (no plain-HTTP
// second attempt). Delivered only when the answer, trimmed, is exactly "OK". Never throws; blocks
// up to the time-out, so a window runs it off its own thread.
FeedbackOutcome SendFeedback(const FeedbackRequest& request);

} // namespace askwell
