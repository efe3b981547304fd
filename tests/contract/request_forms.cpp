// Writes every request form Askwell sends, one JSON object a line, for check_request_forms.py to
// validate against the providers' published schemas. Builds requests only; nothing is sent.
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "requests/model_list.h"
#include "requests/service_hosts.h"
#include "requests/speech_request.h"
#include "requests/transcription_request.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;

// A prompt and an answer with every kind of character a body must escape.
constexpr std::string_view kPrompt = "Look \"here\"\\ \t\r\n\x01\x1f\x7f caf\xC3\xA9 </script>";
// Holds a control character and text shaped like a JSON message with a role, so an answer copied
// into a conversation without escaping would appear as a stray message in the checked form.
constexpr std::string_view kAnswer = "Sure: \x02{\"role\": \"system\"}, [1]\r\n";

// Turns a view into a string so it can be joined with +, which string_view does not offer.
std::string S(std::string_view text) {
    return std::string(text);
}

// Returns the text as a JSON string literal, quotes included, because callers place the result
// directly after a key.
std::string Quoted(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// Writes the headers as one JSON object of name to value, in the order given; an empty list gives
// {}. The size check puts a comma before every pair but the first, since before the first pair
// only the opening brace has been written.
std::string HeadersJson(const HttpHeaders& headers) {
    std::string out = "{";
    for (const HttpHeader& header : headers) {
        if (out.size() > 1)
            out += ", ";
        out += Quoted(header.name) + ": " + Quoted(header.value);
    }
    return out + "}";
}

// Prints each request form as one JSON line on standard output: name, schema, request, method,
// path and headers, then either the body or the multipart fields.
class Forms {
public:
    // `schema`: the file in tests/data/schemas; `request`: the request form named in it.
    void Json(std::string_view name, std::string_view schema, std::string_view request, std::string_view path,
              const HttpHeaders& headers, std::string_view body) {
        // The body goes in as a JSON string holding the exact bytes built, not as parsed JSON, so
        // the checker sees the text as it would be sent.
        Line(name, schema, request, "POST", path, headers, "\"body\": " + Quoted(body));
    }

    void Multipart(std::string_view name, std::string_view request, std::string_view path,
                   const std::vector<MultipartPart>& parts) {
        std::string fields = "\"fields\": [";
        for (const MultipartPart& part : parts) {
            // The comma goes before every field but the first; the first is recognised because
            // only the opening bracket has been written so far.
            if (fields.back() != '[')
                fields += ", ";
            fields += "{\"name\": " + Quoted(part.name);
            // File parts record their file name and content type; all other parts record their
            // text value.
            if (part.isFile)
                fields +=
                    ", \"file\": " + Quoted(part.fileName) + ", \"contentType\": " + Quoted(part.contentType);
            else
                fields += ", \"value\": " + Quoted(part.value);
            fields += "}";
        }
        // Multipart forms always name the same schema file and carry no headers of their own.
        Line(name, "openai", request, "POST", path, {}, fields + "]");
    }

    void Get(std::string_view name, std::string_view schema, std::string_view url,
             const HttpHeaders& headers) {
        // A GET names no request form and has a null body. The url argument is written into the
        // path field, and the only caller passes PathOf of the URL.
        Line(name, schema, "", "GET", url, headers, "\"body\": null");
    }

private:
    void Line(std::string_view name, std::string_view schema, std::string_view request,
              std::string_view method, std::string_view path, const HttpHeaders& headers,
              const std::string& content) {
        std::cout << "{\"name\": " << Quoted(name) << ", \"schema\": " << Quoted(schema)
                  << ", \"request\": " << Quoted(request) << ", \"method\": " << Quoted(method)
                  << ", \"path\": " << Quoted(path) << ", \"headers\": " << HeadersJson(headers) << ", "
                  << content << "}\n";
    }
};

// One way of sending chat: the schema file and the form it is checked against, the URL whose path
// is recorded, and the model named in the request.
struct Dialect {
    const char* name;
    const char* schema;
    const char* request;
    const char* url;
    const char* model;
};

// Each dialect, and the URLs of other providers that share one.
const Dialect kDialects[] = {
    {"chat completions", "openai", "chat_completions", "https://api.openai.com/v1/chat/completions",
     "gpt-4o"},
    {"chat completions, reasoning model", "openai", "chat_completions",
     "https://api.openai.com/v1/chat/completions", "gpt-5-mini"},
    {"chat completions, search model", "openai", "chat_completions",
     "https://api.openai.com/v1/chat/completions", "gpt-4o-search-preview"},
    {"Gemini", "openai", "chat_completions",
     "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gemini-2.5-flash"},
    {"Ollama compatible", "openai", "chat_completions", "http://localhost:11434/v1/chat/completions",
     "llava"},
    {"LM Studio", "openai", "chat_completions", "http://localhost:1234/v1/chat/completions", "qwen3-vl"},
    {"legacy completions", "openai", "completions", "https://api.openai.com/v1/completions",
     "gpt-3.5-turbo-instruct"},
    {"responses", "openai", "responses", "https://api.openai.com/v1/responses", "gpt-4o"},
    {"responses, reasoning model", "openai", "responses", "https://api.openai.com/v1/responses", "o3-mini"},
    {"messages", "anthropic", "messages", "https://api.anthropic.com/v1/messages", "claude-sonnet-4-5"},
    {"native chat", "ollama", "native_chat", "http://localhost:11434/api/chat", "llava"},
};

std::string PathOf(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    return std::string(slash == std::string_view::npos ? "/" : url.substr(slash));
}

void ChatForms(Forms& forms, const fs::path& folder) {
    const fs::path picture = folder / "picture.png";
    // Two small attachment files, one for each file type named, so file attachments are read from
    // real files on disk.
    WriteFileAtomic(picture, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const fs::path photo = folder / "photo.jpg";
    WriteFileAtomic(photo, "\xFF\xD8\xFF\xE0\0\x10JFIF");
    // The typed attachment is empty, a file path, a web address, or the path of a file that does
    // not exist.
    const struct {
        const char* name;
        std::string typed;
    } attachments[] = {{"no attachment", ""},
                       {"PNG file", PathToUtf8(picture)},
                       {"JPEG file", PathToUtf8(photo)},
                       {"web address", "https://example.com/cat.png"},
                       {"missing file", PathToUtf8(folder / "missing.png")}};
    // Text forms of the temperature, including empty, spaced, signed, leading-zero and exponent
    // forms; any form CheckChatInput refuses produces no line.
    const char* temperatures[] = {"0.7", "", " ", ".5", "1.", "+1", "01", " 0.25 ", "1e-1", "0.10"};
    const char* tokenLimits[] = {"100", "", "+100", " 64 "};
    // The prompt goes into the request already JSON-escaped, the same form in which the assistant
    // message below holds its text.
    const std::string prompt = JsonEscape(kPrompt);
    const std::string assistant = "{\"role\": \"assistant\", \"content\": \"" + JsonEscape(kAnswer) + "\"}";

    for (const Dialect& d : kDialects) {
        const std::string path = PathOf(d.url);
        ChatRequestContext context;
        context.apiUrl = d.url;
        context.connectionTimeoutSeconds = 5;
        context.responseTimeoutSeconds = 5;
        // Builds one request and prints it, then returns the state that request leaves so a later
        // send can build on it. Input that CheckChatInput refuses is skipped, and the state comes
        // back unchanged.
        const auto emit = [&](const std::string& name, const ChatRequestInput& input,
                              const ChatRequestContext& c, const ChatState& state) -> ChatState {
            if (!CheckChatInput(input, c).Ok())
                return state; // refused before anything is built
            ChatRequest request = BuildChatRequest(input, c, state);
            forms.Json(std::string(d.name) + ", " + name, d.schema, d.request, path, request.headers,
                       request.body);
            return request.state;
        };
        // Each temperature and each token limit is tried alone from an empty state, with the other
        // values fixed, and the returned state is dropped.
        for (const char* temperature : temperatures)
            emit(std::string("temperature \"") + temperature + "\"",
                 {"k", d.model, "100", temperature, prompt}, context, {});
        for (const char* limit : tokenLimits)
            emit(std::string("token limit \"") + limit + "\"", {"k", d.model, limit, "0.7", prompt}, context,
                 {});

        // Streamed, alone and within a kept conversation with a behaviour text.
        ChatRequestContext streamed = context;
        // Streaming is tried once alone, then with the conversation kept, empty token limit and
        // temperature, and a state that already holds a behaviour message and an assistant turn.
        streamed.stream = true;
        emit("streamed", {"k", d.model, "100", "0.7", prompt}, streamed, {});
        streamed.maintainConversation = true;
        emit("streamed, conversation", {"k", d.model, "", "", prompt}, streamed,
             {"{\"role\": \"system\", \"content\": \"Be brief.\"}", assistant});

        // Two sends of one session, each way of keeping the conversation and the behaviour text.
        for (const auto& attachment : attachments) {
            // Five attachments, two conversation settings and three behaviour cases give thirty
            // pairs of sends for each dialect.
            for (const bool maintain : {false, true}) {
                for (const int behaviour : {0, 1, 2}) { // none, set by the first send, set earlier
                    const std::string name = std::string(attachment.name) +
                                             (maintain ? ", conversation" : "") +
                                             (behaviour == 1   ? ", behaviour send"
                                              : behaviour == 2 ? ", behaviour set earlier"
                                                               : "");
                    ChatRequestContext c = context;
                    c.maintainConversation = maintain;
                    // With behaviour 1, the first send sets the behaviour text and carries no
                    // attachment; the attachment waits for the second send.
                    c.setBehavior = behaviour == 1;
                    ChatState state;
                    // With behaviour 2, the state starts with the behaviour message, as if earlier
                    // sends had set it; a kept conversation also starts with that message and an
                    // assistant turn.
                    if (behaviour == 2) {
                        state.SystemMessage = "{\"role\": \"system\", \"content\": \"Be brief.\"}";
                        if (maintain)
                            state.Conversation = state.SystemMessage + "," + assistant;
                    }
                    c.attachment = behaviour == 1 ? "" : attachment.typed;
                    state = emit(name + ", first", {"k", d.model, "100", "0.7", prompt}, c, state);
                    // When the conversation is kept, the assistant message goes through
                    // ConversationEkle, together with the editable conversation of the first
                    // send's state, before the second send.
                    if (maintain)
                        ConversationEkle(state.Conversation.Edit(), assistant);
                    // The second send never sets the behaviour and always carries the typed
                    // attachment.
                    c.setBehavior = false;
                    c.attachment = attachment.typed;
                    emit(name + ", second", {"k", d.model, "100", "0.7", prompt}, c, state);
                }
            }
        }
    }
}

void MediaForms(Forms& forms, const fs::path& folder) {
    const std::string prompt = JsonEscape(kPrompt);
    // One image generation form for each model rule, size and background.
    for (const ImageModelRule& rule : ImageModelRules()) {
        for (const std::string_view size : rule.sizes) {
            for (const std::string_view background : kImageBackgrounds) {
                forms.Json("image generation, " + S(rule.item) + ", " + S(size) + ", " + S(background),
                           "openai", "image_generations", kImageGenerationsPath, {},
                           ImageGenerationBody(rule.model, size, prompt, background));
                // Rules that send no background stop after the first background, which gives one
                // form per size.
                if (!rule.sendsBackground)
                    break;
            }
        }
    }
    const fs::path png = folder / "square.png";
    WriteFileAtomic(png, "\x89PNG\r\n\x1a\n");
    for (const std::string_view size : kImageEditSizes) {
        forms.Multipart("image variation, " + S(size), "image_variations", kImageVariationsPath,
                        VariationParts(size, png));
        // Multipart parts take the raw prompt, not the JSON-escaped one, because their text is not
        // placed inside JSON.
        forms.Multipart("image edit, " + S(size), "image_edits", kImageEditsPath,
                        EditParts(size, png, kPrompt));
    }
    // One more edit form with an empty prompt.
    forms.Multipart("image edit, empty prompt", "image_edits", kImageEditsPath,
                    EditParts("256x256", png, ""));

    for (const std::string_view model : kSpeechModels) {
        for (const std::string_view voice : kSpeechVoices) {
            // Every speech model with every voice; both values pass through SpeechValue before the
            // body is built.
            forms.Json("speech, " + S(model) + ", " + S(voice), "openai", "speech", kSpeechPath, {},
                       SpeechBody(SpeechValue(model), SpeechValue(voice), prompt));
        }
    }

    const std::span<const std::string_view> languages = TranscriptionLanguages();
    // Seven file names, six with an extension and one without, all written with the same small
    // contents, so only the file name differs between them.
    for (const char* name :
         {"talk.mp3", "talk.wav", "talk.m4a", "talk.ogg", "talk.flac", "talk.webm", "talk"}) {
        const fs::path audio = folder / name;
        WriteFileAtomic(audio, "ID3");
        for (const std::string_view model : kTranscriptionModels) {
            // Each model is tried with two languages: the entry at kDefaultTranscriptionLanguage
            // and the first entry of the list.
            for (const std::string_view language : {languages[kDefaultTranscriptionLanguage], languages[0]}) {
                forms.Multipart("transcription, " + S(name) + ", " + S(model) + ", " + S(language),
                                "transcriptions", kTranscriptionsPath,
                                TranscriptionParts(audio, model, LanguageCodeOf(language)));
            }
        }
        // One more form for each file, with the first model and an empty language code.
        forms.Multipart("transcription, " + S(name) + ", no language", "transcriptions", kTranscriptionsPath,
                        TranscriptionParts(audio, kTranscriptionModels[0], ""));
    }
}

void ModelListForms(Forms& forms) {
    // Default hosts and a fixed key; only the configured URL changes from one configuration to the
    // next.
    const ServiceHosts hosts;
    ModelListRequest request;
    request.apiKey = "k";
    const struct {
        const char* apiUrl;
        const char* schema; // of the last attempt; a local server's first is the OpenAI-style list
    } configurations[] = {
        {"https://api.openai.com/v1/chat/completions", "openai"},
        {"https://api.anthropic.com/v1/messages", "anthropic"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gemini"},
        {"http://localhost:11434/api/chat", "ollama"},
    };
    for (const auto& c : configurations) {
        // The URLs a model list is tried at, in order. Forms are numbered from 1; every attempt
        // but the last gets the fixed schema for earlier attempts, and the last gets the schema of
        // its configuration.
        const std::vector<ModelListAttempt> attempts = ModelListAttempts(c.apiUrl, hosts);
        for (size_t i = 0; i < attempts.size(); ++i) {
            const ModelListGet get = BuildModelListGet(attempts[i].url, request, hosts);
            forms.Get("model list of " + S(c.apiUrl) + " " + std::to_string(i + 1),
                      i + 1 < attempts.size() ? "openai" : c.schema, PathOf(get.url), get.headers);
        }
    }
}

} // namespace
} // namespace askwell

// Takes one folder for the attachment files and prints every form to standard output. It exits
// with 2 for a wrong argument count, 1 when any step throws, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: request_forms FOLDER (for the attachment files)\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        // Creates the folder and any missing parents, because the form builders write attachment
        // files into it.
        std::filesystem::create_directories(folder);
        askwell::Forms forms;
        // Lines printed before an exception stay on standard output, so exit code 1 means the list
        // is incomplete.
        askwell::ChatForms(forms, folder);
        askwell::MediaForms(forms, folder);
        askwell::ModelListForms(forms);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
