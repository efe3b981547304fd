/*
 * Posts URL-encoded forms to the maker's HTTPS services and turns the answers into UTF-8. PostForm
 * refuses any non-https address before it builds anything and splits each field at its first "=".
 * It sends the form through an HttpClient with the optional CA file and cancel flag. It hands the
 * body and Content-Type to DecodeAnswerText, which picks a decoder from the charset that CharsetOf
 * extracts.
 */
#include "services/post_form.h"

#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/text_util.h"
#include "translation/text_decode.h"

#include <string_view>

namespace askwell {

namespace {

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when none.
std::string CharsetOf(std::string_view contentType) {
    // Walks the pieces after each semicolon, so the media type in front of the first one is never
    // read.
    size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const size_t end = contentType.find(';', start + 1);
        const std::string parameter = Trim(contentType.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        const size_t eq = parameter.find('=');
        if (eq != std::string::npos && AsciiLower(Trim(parameter.substr(0, eq))) == "charset") {
            std::string value = Trim(parameter.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return AsciiLower(value);
        }
        start = end;
    }
    return {};
}

} // namespace

std::string DecodeAnswerText(std::string_view body, std::string_view contentType) {
    const std::string charset = CharsetOf(contentType);
    if (charset == "utf-16le" || charset == "utf-16be" || charset == "utf-16") {
        // A byte-order mark overrides the declared byte order and DecodeText drops it; without a
        // mark, plain "utf-16" is read as little-endian.
        if (StartsWith(body, "\xFF\xFE") || StartsWith(body, "\xFE\xFF"))
            return DecodeText(body);
        return Utf16ToUtf8(body, charset == "utf-16be");
    }
    // Browsers read all of these as Windows-1252, of which Latin-1 and ASCII are subsets.
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "l1" ||
        charset == "windows-1252" || charset == "cp1252" || charset == "us-ascii" || charset == "ascii")
        return Windows1252ToUtf8(body);
    // With no charset or an unknown one, DecodeText reads UTF-8 when the bytes are valid and
    // Windows-1252 otherwise.
    return DecodeText(body);
}

std::string DefaultMakerOrigin() {
    return std::string("https://") + ASKWELL_MAKER_HOST;
}

std::string MakerHomePage() {
    return DefaultMakerOrigin() + "/";
}

std::string PostForm(const std::string& address, const std::vector<std::string>& fields, long timeoutMs,
                     const PostFormOptions& options) {
    // No plain-HTTP client here: an answer that anyone on the path could forge must not choose
    // the address the user downloads from.
    if (!StartsWith(AsciiLower(address), "https://"))
        throw Error("Refused to post to " + address + ": the maker's services are reached over HTTPS only");

    std::vector<FormField> form;
    form.reserve(fields.size());
    for (const std::string& field : fields) {
        const size_t eq = field.find('=');
        // Only the first "=" splits, so "a=b=c" gives the name a and the value b=c.
        if (eq == std::string::npos)
            form.push_back({field, ""});
        else
            form.push_back({field.substr(0, eq), field.substr(eq + 1)});
    }

    HttpClient client(timeoutMs, timeoutMs);
    if (!options.caFile.empty())
        client.SetCaFile(options.caFile);
    client.SetCancelFlag(options.cancel);
    const HttpHeaders headers = {{"Connection", "close"},
                                 {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}};
    const HttpResponse response = client.PostForm(address, headers, form);
    // Failed() covers transport failures; an HTTP error status still returns its body, so callers
    // such as SendFeedback judge the text itself.
    if (response.Failed())
        throw Error(response.error);
    return DecodeAnswerText(response.body, response.contentType);
}

} // namespace askwell
