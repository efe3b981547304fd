// Answers nesting far deeper than any real answer does, at each member a reader shows and beside
// them.

#include "platform/error.h"
#include "platform/http_client.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "requests/model_list.h"
#include "requests/transcription_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace askwell {
namespace {

constexpr const char* kTooDeep = "The answer nests deeper than 512 levels";

std::string Nested(size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The form with its "@" replaced by the value.
std::string Put(std::string form, const std::string& value) {
    return form.replace(form.find('@'), 1, value);
}

// The text a caller shows for an answer: the failure's, else "(read)".
using Reader = std::function<std::string(const std::string& body)>;

Reader Chat(ChatDialect dialect) {
    return [dialect](const std::string& body) {
        const ChatAnswer answer = ReadChatAnswer(200, body, false, dialect);
        return answer.failure.empty() ? "(read)" : answer.failure;
    };
}

template <typename Read> Reader Throwing(Read read) {
    return [read](const std::string& body) -> std::string {
        try {
            read(body);
            return "(read)";
        } catch (const Error& e) {
            return e.what();
        }
    };
}

std::string ModelList(const std::string& body) {
    HttpResponse response;
    response.status = 200;
    response.body = body;
    const ModelListResult result = ReadModelListAnswer(response, true);
    return result.obtained ? "(read)" : result.errorText;
}

TEST(DeepAnswers, EveryReaderRefusesADeepNestingWhereverItIs) {
    const std::string deep = Nested(100000); // 200 KB
    const struct {
        const char* where;
        const char* form;
        Reader read;
    } cases[] = {
        {"chat content", R"({"choices":[{"message":{"content":@}}]})", Chat(ChatDialect::ChatCompletions)},
        {"legacy text", R"({"choices":[{"text":@}]})", Chat(ChatDialect::LegacyCompletions)},
        {"responses text", R"({"output":[{"type":"message","content":[{"text":@}]}]})",
         Chat(ChatDialect::Responses)},
        {"a block's text", R"({"content":[{"type":"text","text":@}]})", Chat(ChatDialect::Messages)},
        {"a block's type", R"({"content":[{"type":@,"text":"a"}]})", Chat(ChatDialect::Messages)},
        {"a usage count", R"({"choices":[{"text":"a"}],"usage":{"prompt_tokens":1,"completion_tokens":@}})",
         Chat(ChatDialect::LegacyCompletions)},
        {"a native chat's usage count", R"({"message":{"content":"a"},"usage":{"prompt_tokens":@}})",
         Chat(ChatDialect::NativeChat)},
        {"a member no dialect reads", R"({"x":@,"choices":[{"message":{"content":"a"}}]})",
         Chat(ChatDialect::ChatCompletions)},
        {"a model id", R"({"data":[{"id":@}]})", ModelList},
        {"a model name", R"({"models":[{"name":@}],"data":[{"id":"a"}]})", ModelList},
        {"a picture's url", R"({"data":[{"url":@}]})", Throwing(ReadPictureAnswer)},
        {"a picture's data", R"({"data":[{"b64_json":@}]})", Throwing(ReadPictureAnswer)},
        {"a transcript", R"({"text":@})", Throwing(ReadTranscript)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(c.read(Put(c.form, deep)), kTooDeep);
    }
    // The readers that have no failure to give read nothing.
    EXPECT_EQ(ExtractContentBlocksText(Put(R"({"content":[{"type":"text","text":@}]})", deep)), "");
    EXPECT_EQ(ParseModelNames(Put(R"({"models":[{"name":@}]})", deep)), std::vector<std::string>{});
    EXPECT_THROW(ParseModelIds(Put(R"({"data":[{"id":@}]})", deep)), Error);
}

TEST(DeepAnswers, NestingIsCountedFromTheOutermostValue) {
    // The text sits inside three levels: the answer, "choices" and its element.
    const auto answer = [](size_t levels) { return R"({"choices":[{"text":)" + Nested(levels - 3) + "}]}"; };
    const ChatAnswer deepest = ReadChatAnswer(200, answer(512), false, ChatDialect::LegacyCompletions);
    EXPECT_EQ(deepest.failure, "");
    EXPECT_EQ(deepest.response.FResponse, Nested(509));
    EXPECT_EQ(ReadChatAnswer(200, answer(513), false, ChatDialect::LegacyCompletions).failure, kTooDeep);
    // Each native line is an answer of its own, counted from its own outermost value; a line too deep
    // ends the answer and keeps the text before it.
    const auto lines = [](size_t levels) {
        return R"({"message":{"content":"Hi"}})"
               "\n"
               R"({"x":)" +
               Nested(levels - 1) + "}\n" + R"({"message":{"content":" there"},"done":true})" + "\n";
    };
    const ChatAnswer native = ReadChatAnswer(200, lines(512), false, ChatDialect::NativeChat);
    EXPECT_EQ(native.failure, "");
    EXPECT_EQ(native.response.FResponse, "Hi there");
    const ChatAnswer tooDeep = ReadChatAnswer(200, lines(513), false, ChatDialect::NativeChat);
    EXPECT_EQ(tooDeep.failure, kTooDeep);
    EXPECT_EQ(tooDeep.response.FResponse, "Hi");
}

} // namespace
} // namespace askwell
