// A chat answer read as it streams in: the request's own reader turns the body's slices into text
// for the view while the transfer runs, and the answer is put together when it ends.
#include "requests/chat_request.h"

#include "platform/text_util.h"
#include "requests/stream_reader.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace askwell {

namespace {

StreamProtocol ProtocolOf(ChatDialect dialect) {
    switch (dialect) {
    case ChatDialect::LegacyCompletions:
        return StreamProtocol::LegacyCompletions;
    case ChatDialect::Responses:
        return StreamProtocol::Responses;
    case ChatDialect::Messages:
        return StreamProtocol::Messages;
    case ChatDialect::NativeChat:
        return StreamProtocol::NativeChat;
    case ChatDialect::ChatCompletions:
        break;
    }
    return StreamProtocol::ChatCompletions;
}

// How many of the bytes end on a whole UTF-8 sequence: a sequence cut by the slice waits for its rest,
// so the view never shows half a character. A byte that starts no sequence counts as whole.
size_t WholeSequencesLength(std::string_view bytes) {
    const size_t size = bytes.size();
    for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

std::unique_ptr<StreamReader> MakeChatStreamReader(ChatDialect dialect) {
    return MakeStreamReader(ProtocolOf(dialect));
}

ChatAnswer ReadChatStream(const HttpResponse& http, StreamReader& reader, std::string text, std::string error,
                          bool showRawJson, ChatDialect dialect) {
    // A failed transfer's unfinished last line is not read: it may be anything up to the size limit.
    StreamUpdate last = reader.Finish(http.Failed());
    if (http.status != 200 || !reader.SawEvent())
        return ReadChatExchange(http, showRawJson, dialect);
    text += last.text;
    if (error.empty())
        error = std::move(last.error);

    ChatAnswer answer;
    answer.status = http.status;
    answer.rawJson = showRawJson;
    TOpenAIResponse& response = answer.response;
    response.FResponse = showRawJson ? http.body : std::move(text);
    TrimInPlace(response.FResponse);
    if (!showRawJson) {
        // A refusal shows where no text came, as in the whole answer.
        if (response.FResponse.empty())
            response.FResponse = Trim(reader.Refusal());
        ReadEndReason(answer, dialect, reader.EndReason());
    }
    const StreamUsage& usage = reader.Usage();
    response.FPromptTokens = usage.promptTokens;
    response.FCompletionTokens = usage.completionTokens;
    response.FTotalTokens = usage.totalTokens;
    // The transfer's own failure says more than the reader's view of what it left.
    answer.failure = http.Failed() ? http.error : std::move(error);
    if (!answer.Failed() && reader.Cut())
        answer.failure = kAnswerCutText;
    if (answer.Failed()) {
        answer.tokenLimit = false;
        answer.stopReason.clear();
    }
    return answer;
}

ChatAnswer ChatExchange::SendStreamed(const std::atomic<bool>* cancel, const ChatStreamSink& sink) const {
    const std::unique_ptr<StreamReader> reader = MakeChatStreamReader(m_request.dialect);
    std::string text;
    std::string error;
    std::string heldRaw; // the start of a UTF-8 sequence the next slice completes
    const auto observe = [&](long status, std::string_view bytes) {
        if (status != 200)
            return; // an error document, read whole at the end
        StreamUpdate update = reader->Feed(bytes);
        if (error.empty() && !update.error.empty())
            error = std::move(update.error);
        if (sink && m_showRawJson) {
            heldRaw.append(bytes);
            const size_t whole = WholeSequencesLength(heldRaw);
            if (whole > 0) {
                sink(std::string_view(heldRaw).substr(0, whole));
                heldRaw.erase(0, whole);
            }
        } else if (sink && !update.text.empty()) {
            sink(update.text);
        }
        // A long first piece is taken over, not copied.
        if (text.empty())
            text = std::move(update.text);
        else
            text += update.text;
    };
    const HttpResponse http = PostChatRequest(m_request, m_caFile, cancel, observe);
    return ReadChatStream(http, *reader, std::move(text), std::move(error), m_showRawJson, m_request.dialect);
}

} // namespace askwell
