// The chat answer reader in every dialect: the first byte picks the dialect and the status.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "requests/chat_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    if (size == 0)
        return 0;
    static constexpr ChatDialect kDialects[] = {ChatDialect::ChatCompletions, ChatDialect::LegacyCompletions,
                                                ChatDialect::Responses, ChatDialect::Messages,
                                                ChatDialect::NativeChat};
    const ChatDialect dialect = kDialects[data[0] % 5];
    // Mostly 200, which reads the members; now and then an error status or raw JSON.
    const long status = (data[0] & 0x80) ? 500 : 200;
    const bool showRawJson = (data[0] & 0x40) != 0;
    const std::string_view body = fuzz::Bytes(data + 1, size - 1);

    const ChatAnswer answer = ReadChatAnswer(status, body, showRawJson, dialect);
    // A native answer keeps the text of the lines before a failing one.
    if (answer.Failed() && dialect != ChatDialect::NativeChat)
        FUZZ_CHECK(answer.response.FResponse.empty());
    if (answer.Failed())
        FUZZ_CHECK(answer.response.FTotalTokens.empty() && !answer.Answered());
    FUZZ_CHECK(answer.response.FResponse == Trim(answer.response.FResponse));
    FUZZ_CHECK(!ShownAnswerText(answer).empty() || answer.Failed() || answer.rawJson);
    if (status != 200 || showRawJson)
        FUZZ_CHECK(answer.failure.empty() && answer.response.FResponse == Trim(body));
    return 0;
}
