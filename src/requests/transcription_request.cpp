/*
 * Builds and reads speech-to-text requests. The content type of each audio or image file comes
 * from a fixed extension table, the multipart form holds the model, the file and an optional
 * language, and the transcript is the "text" member of the JSON answer. TranscribeAudio joins
 * these by giving ExchangeMedia one closure that posts the form and one that fills the result from
 * a body. That second closure uses ReadTranscript, which passes the body through TranscriptReader
 * and throws when "text" is missing or is not a string. Each language entry carries its code in
 * brackets, which LanguageCodeOf reads back.
 */
#include "requests/transcription_request.h"

#include "requests/json_reader.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <utility>

namespace askwell {

namespace {

// The header's kDefaultTranscriptionLanguage, 21, is the index of "English [en]" in this order, so
// inserting an entry before it moves the default to another language.
constexpr std::array<std::string_view, 101> kLanguages = {
    "Afrikaans [af]",
    "Albanian [sq]",
    "Amharic [am]",
    "Arabic [ar]",
    "Armenian [hy]",
    "Assamese [as]",
    "Azerbaijani (Latin) [az]",
    "Bangla [bn]",
    "Bashkir [ba]",
    "Basque [eu]",
    "Bosnian (Latin) [bs]",
    "Bulgarian [bg]",
    "Catalan [ca]",
    "Chinese [zh]",
    "Chinese (Literary) [lzh]",
    "Croatian [hr]",
    "Czech [cs]",
    "Danish [da]",
    "Dari [prs]",
    "Divehi [dv]",
    "Dutch [nl]",
    "English [en]",
    "Estonian [et]",
    "Faroese [fo]",
    "Fijian [fj]",
    "Filipino [fil]",
    "Finnish [fi]",
    "French [fr]",
    "Galician [gl]",
    "Georgian [ka]",
    "German [de]",
    "Greek [el]",
    "Gujarati [gu]",
    "Haitian Creole [ht]",
    "Hebrew [he]",
    "Hindi [hi]",
    "Hmong Daw (Latin) [mww]",
    "Hungarian [hu]",
    "Icelandic [is]",
    "Indonesian [id]",
    "Inuinnaqtun [ikt]",
    "Inuktitut [iu]",
    "Irish [ga]",
    "Italian [it]",
    "Japanese [ja]",
    "Kannada [kn]",
    "Kazakh [kk]",
    "Khmer [km]",
    "Klingon [tlh]",
    "Korean [ko]",
    "Kyrgyz (Cyrillic) [ky]",
    "Lao [lo]",
    "Latvian [lv]",
    "Lithuanian [lt]",
    "Macedonian [mk]",
    "Malagasy [mg]",
    "Malay (Latin) [ms]",
    "Malayalam [ml]",
    "Maltese [mt]",
    "Maori [mi]",
    "Marathi [mr]",
    "Mongolian [mn]",
    "Myanmar [my]",
    "Nepali [ne]",
    "Norwegian [nb]",
    "Odia [or]",
    "Pashto [ps]",
    "Persian [fa]",
    "Polish [pl]",
    "Portuguese [pt]",
    "Punjabi [pa]",
    "Queretaro Otomi [otq]",
    "Romanian [ro]",
    "Russian [ru]",
    "Samoan (Latin) [sm]",
    "Serbian [sr]",
    "Slovak [sk]",
    "Slovenian [sl]",
    "Somali (Arabic) [so]",
    "Spanish [es]",
    "Swahili (Latin) [sw]",
    "Swedish [sv]",
    "Tahitian [ty]",
    "Tamil [ta]",
    "Tatar (Latin) [tt]",
    "Telugu [te]",
    "Thai [th]",
    "Tibetan [bo]",
    "Tigrinya [ti]",
    "Tongan [to]",
    "Turkish [tr]",
    "Turkmen (Latin) [tk]",
    "Ukrainian [uk]",
    "Upper Sorbian [hsb]",
    "Urdu [ur]",
    "Uyghur (Arabic) [ug]",
    "Uzbek (Latin [uz]",
    "Vietnamese [vi]",
    "Welsh [cy]",
    "Yucatec Maya [yua]",
    "Zulu [zu]",
};

// One extension, lower case and with its dot, and the content type sent for a file that has it.
struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

// Extensions are stored lower case because MimeTypeForFile lowers the file's extension before
// comparing, so "clip.MP3" finds "audio/mpeg"; the scan is linear and the first match wins.
constexpr std::array<MimeEntry, 15> kMimeTypes = {{
    {".mp3", "audio/mpeg"},
    {".mpga", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".m4a", "audio/mp4"},
    {".mpeg", "video/mpeg"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
}};

// The usual default of multipart writers for data they cannot name.
constexpr std::string_view kUnknownContentType = "application/octet-stream";

// From the last "." of the last path element, the dot included; empty when there is none.
std::string_view ExtensionOf(std::string_view fileName) {
    // Both separators are searched, so a dot in a folder name is not taken: "a.b/clip" gives
    // empty, "dir/clip.tar.mp3" gives ".mp3".
    const size_t slash = fileName.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The "text" member of a transcription answer.
class TranscriptReader : public AnswerReader {
public:
    // The base is given the single path {"text"}; OnValue below still checks At({"text"}) before
    // keeping anything.
    TranscriptReader() : AnswerReader({"text"}) {}

    // Both checks come after reading: a body without "text", or with a non-string "text", throws
    // here rather than yielding an empty transcript. The value is moved out, so this is meant to
    // be called once.
    std::string TakeText() {
        if (!m_text.seen)
            throw Error("Member \"text\" not found");
        if (m_text.kind != JsonKind::String)
            throw Error("Member \"text\" is not a text");
        return std::move(m_value);
    }

private:
    // Clears both the record of the member and any captured text, leaving the reader as it was
    // when built.
    void Reset() override {
        m_text = {};
        Forget(m_value);
    }

    // A repeated "text" replaces the earlier record, and the earlier capture is forgotten first,
    // so a number after a string leaves kind Number and no text, which TakeText rejects.
    void OnValue(JsonKind kind) override {
        if (!At({"text"}))
            return;
        m_text = {true, kind};
        Forget(m_value);
        if (kind == JsonKind::String)
            Capture(m_value);
    }

    // m_text records whether "text" appeared and its kind; m_value holds the captured string only
    // when that kind is String.
    SeenValue m_text;
    std::string m_value;
};

} // namespace

std::span<const std::string_view> TranscriptionLanguages() {
    return kLanguages;
}

std::string MimeTypeForFile(std::string_view fileName) {
    const std::string extension = AsciiLower(ExtensionOf(fileName));
    for (const MimeEntry& entry : kMimeTypes)
        if (entry.extension == extension)
            return std::string(entry.type);
    // Empty for an unknown extension; TranscriptionParts then sends application/octet-stream.
    return {};
}

std::string LanguageCodeOf(std::string_view entry) {
    // Example: "English [en]" has "[" at 8 and "]" at 11, so substr(9, 2) gives "en".
    const size_t open = entry.find('[');
    if (open == std::string_view::npos)
        return {};
    const size_t close = entry.find(']', open + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(entry.substr(open + 1, close - open - 1));
}

std::vector<MultipartPart> TranscriptionParts(const std::filesystem::path& audioFile, std::string_view model,
                                              std::string_view languageCode) {
    // The type is judged from the whole path, while the file part below carries only the file
    // name.
    std::string contentType = MimeTypeForFile(PathToUtf8(audioFile));
    if (contentType.empty())
        contentType = kUnknownContentType;
    std::vector<MultipartPart> parts;
    parts.push_back(MultipartPart::Text("model", std::string(model)));
    parts.push_back(
        MultipartPart::File("file", audioFile, PathToUtf8(audioFile.filename()), std::move(contentType)));
    if (!languageCode.empty())
        parts.push_back(MultipartPart::Text("language", std::string(languageCode)));
    return parts;
}

std::string ReadTranscript(std::string_view body) {
    TranscriptReader reader;
    // ReadObjectAnswer feeds the body to the reader; TakeText then checks what the reader found.
    ReadObjectAnswer(body, reader);
    return reader.TakeText();
}

TranscriptionResult TranscribeAudio(const MediaRequestContext& context,
                                    const std::filesystem::path& audioFile, std::string_view model,
                                    std::string_view languageCode) {
    // The posting closure captures by reference, so audioFile, model and languageCode must stay
    // alive until ExchangeMedia returns.
    return ExchangeMedia<TranscriptionResult>(
        [&] {
            return PostMediaMultipart(context, kTranscriptionsPath,
                                      TranscriptionParts(audioFile, model, languageCode));
        },
        [](const std::string& body, TranscriptionResult& result) {
            result.transcript = ReadTranscript(body);
        });
}

} // namespace askwell
