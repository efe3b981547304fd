/*
 * Reads and writes the list of model configurations kept in models.json. ParseModelsFile streams
 * the bytes through a SAX reader that keeps only the members of each object in the top array, and
 * classifies the file as valid, wrongly shaped, an empty array or invalid JSON. LoadModelConfigs
 * turns that state into a load outcome, keeping a backup or setting the file aside where content
 * would be lost, and falling back to the presets. RenderModelsFile writes each entry in a fixed
 * member order, and SaveModelConfigs writes that text atomically. The helpers in between check and
 * normalise the texts that the temperature and integer fields arrive as.
 */
#include "config/model_store.h"

#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <utility>

namespace askwell {

namespace {

// Members in the order they are written.
constexpr std::array<std::string_view, 8> kKeys = {
    "name",
    "apiUrl",
    "apiKey",
    "apiModel",
    "temperature",
    "maxTokens",
    "connectionTimeout",
    "responseTimeout",
};
// kKeys must list the five text members first, in the order of kTextFields, and then the three
// integers in the order of kIntFields. Key index k maps to kTextFields[k] when k < 5 and to
// kIntFields[k - 5] otherwise.
constexpr size_t kTextFieldCount = 5;
constexpr std::array<std::string TModelConfig::*, kTextFieldCount> kTextFields = {
    &TModelConfig::Name,  &TModelConfig::APIURL,      &TModelConfig::APIKey,
    &TModelConfig::Model, &TModelConfig::Temperature,
};
constexpr std::array<int32_t TModelConfig::*, 3> kIntFields = {
    &TModelConfig::MaxTokens,
    &TModelConfig::ConnectionTimeout,
    &TModelConfig::ResponseTimeout,
};
// The index of "temperature" in kKeys. It is held as text but written as a JSON number where
// possible.
constexpr size_t kTemperatureKey = 4;
// Written only for an entry whose key is in the keyring; a file without it reads as before.
constexpr std::string_view kKeyIdKey = "keyId";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

size_t SkipDigits(std::string_view text, size_t i) {
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i;
}

// Moves i past an exponent ([eE][+-]?[0-9]+) where one starts; false for one without digits.
bool SkipExponent(std::string_view text, size_t& i) {
    // Having no exponent is not an error: the result is true and i does not move.
    if (i >= text.size() || (text[i] != 'e' && text[i] != 'E'))
        return true;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t start = i;
    i = SkipDigits(text, i);
    // "1e" and "1e+" fail because no digit follows.
    return i != start;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumberLiteral(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    // A leading zero takes exactly one digit, so "01" stops after the 0 and fails the final end
    // check; "-0.5e2" passes.
    if (text[i] == '0')
        ++i;
    else
        i = SkipDigits(text, i);
    if (i < text.size() && text[i] == '.') {
        const size_t start = ++i;
        i = SkipDigits(text, i);
        // "1." is refused: a fraction needs at least one digit.
        if (i == start)
            return false;
    }
    return SkipExponent(text, i) && i == text.size();
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The length is guessed from the lead byte. A stray continuation byte gets 2 and fails the
        // check below, so it is replaced.
        const size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Example: "a\xFFb" gives 'a', then 0xFF claims 4 bytes where only 2 remain, so it becomes
        // U+FFFD, and then 'b' is kept.
        if (i + len <= bytes.size() && IsValidUtf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the bytes after a bad lead are each tried again as a
            // lead.
            ++i;
        }
    }
    return out;
}

// Reads the models file as it streams past instead of building a tree: only the top array, its
// objects and their direct members matter, and a deeply nested value costs no stack.
class ModelsFileReader : public nlohmann::json_sax<nlohmann::json> {
public:
    ModelsFileContent Result(bool parsed) {
        ModelsFileContent content;
        // A parse failure takes precedence over the other states, and its partial configs are
        // dropped.
        if (!parsed)
            content.state = ModelsFileState::InvalidJson;
        else if (m_wrongShape)
            content.state = ModelsFileState::WrongShape;
        else if (m_elementCount == 0)
            content.state = ModelsFileState::EmptyArray;
        else
            content.state = ModelsFileState::Valid;
        if (parsed)
            content.configs = std::move(m_configs);
        return content;
    }

    // null, boolean and binary values reach Assign as Kind::Other, which no field accepts. They
    // still mark their key as seen.
    bool null() override { return Scalar(Value{}); }
    bool boolean(bool) override { return Scalar(Value{}); }
    bool number_integer(number_integer_t value) override {
        // The literal text is also kept, so an integer temperature such as 1 reads as "1". Only a
        // value within 32 bits can fill an integer field.
        return Scalar(Value{Kind::Number, std::to_string(value), FitInt32(value)});
    }
    bool number_unsigned(number_unsigned_t value) override {
        std::optional<int32_t> fit;
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<int32_t>::max()))
            fit = static_cast<int32_t>(value);
        return Scalar(Value{Kind::Number, std::to_string(value), fit});
    }
    bool number_float(number_float_t, const string_t& literal) override {
        // The parser puts the C locale's decimal point into the literal (a comma under some
        // locales); a JSON number has no other character outside digits, signs and exponents.
        std::string text = literal;
        for (char& c : text)
            if (!IsDigit(c) && c != '-' && c != '+' && c != 'e' && c != 'E')
                c = '.';
        // A float never fills an integer field: "maxTokens": 100.0 is not read.
        return Scalar(Value{Kind::Number, std::move(text), std::nullopt});
    }
    bool string(string_t& value) override {
        return Scalar(Value{Kind::String, std::move(value), std::nullopt});
    }
    bool binary(binary_t&) override { return Scalar(Value{}); }

    bool key(string_t& value) override {
        // Depth 2 inside an element is where the element's own member keys appear; keys nested
        // deeper are ignored.
        if (m_depth == 2 && m_inElement)
            m_key = std::move(value);
        return true;
    }

    // Depth 0 is outside the file, 1 is inside the top array, and 2 is inside one element. An
    // object at the top is the wrong shape. An object in the array starts a new element. An object
    // as a member value is assigned as an unusable value.
    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            m_wrongShape = true;
        } else if (m_depth == 1) {
            ++m_elementCount;
            m_inElement = true;
            m_current = NewModelConfig();
            m_seen = {};
            m_keyIdSeen = false;
            m_readCount = 0;
        } else if (m_depth == 2) {
            Assign(Value{});
        }
        ++m_depth;
        return true;
    }

    bool end_object() override {
        --m_depth;
        if (m_depth == 1 && m_inElement) {
            m_inElement = false;
            // Fewer than the eight known members read with their right type marks the file as the
            // wrong shape; "keyId" does not count here.
            if (m_readCount < kKeys.size())
                m_wrongShape = true;
            // What could be read is kept: one bad member must not cost the user the rest.
            if (m_readCount > 0)
                m_configs.push_back(std::move(m_current));
        }
        return true;
    }

    // An array at depth 0 is the expected top array. An array inside it counts as an element, but
    // a wrongly shaped one.
    bool start_array(std::size_t) override {
        if (m_depth == 1) {
            ++m_elementCount;
            m_wrongShape = true;
        } else if (m_depth == 2) {
            Assign(Value{});
        }
        ++m_depth;
        return true;
    }

    bool end_array() override {
        --m_depth;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false stops the parse, and sax_parse then returns false, which Result reports
        // as InvalidJson.
        return false;
    }

private:
    enum class Kind { Other, Number, String };
    struct Value {
        Kind kind = Kind::Other;
        std::string text;
        std::optional<int32_t> int32; // integer literals within 32 bits
    };

    static std::optional<int32_t> FitInt32(int64_t value) {
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(value);
    }

    bool Scalar(Value value) {
        // A scalar as the whole document, or as an element of the top array, makes the file the
        // wrong shape.
        if (m_depth <= 1) {
            if (m_depth == 1)
                ++m_elementCount;
            m_wrongShape = true;
        } else if (m_depth == 2) {
            Assign(std::move(value));
        }
        return true;
    }

    // A member value of the current element. Values nested deeper never get here.
    void Assign(Value value) {
        if (!m_inElement)
            return;
        if (m_key == kKeyIdKey) {
            // Only the first "keyId" counts; a non-string one still uses up that first place and
            // leaves KeyId empty.
            if (!m_keyIdSeen && value.kind == Kind::String)
                m_current.KeyId = std::move(value.text);
            m_keyIdSeen = true;
            return;
        }
        size_t index = 0;
        while (index < kKeys.size() && kKeys[index] != m_key)
            ++index;
        // Unknown keys and repeats of a key already seen are ignored.
        if (index == kKeys.size() || m_seen[index])
            return;
        // The key is marked seen before its type is checked, so a wrongly typed first value also
        // blocks a correct later duplicate.
        m_seen[index] = true;
        if (index < kTextFieldCount) {
            if (value.kind == Kind::Other)
                return;
            m_current.*kTextFields[index] = std::move(value.text);
        } else {
            if (!value.int32)
                return;
            m_current.*kIntFields[index - kTextFieldCount] = *value.int32;
        }
        ++m_readCount;
    }

    size_t m_depth = 0;
    size_t m_elementCount = 0;
    bool m_wrongShape = false;
    bool m_inElement = false;
    std::string m_key;
    TModelConfig m_current;
    std::array<bool, kKeys.size()> m_seen{}; // the first of equal keys counts
    bool m_keyIdSeen = false;                // likewise for "keyId"
    size_t m_readCount = 0;                  // members of the current element read as their type
    std::vector<TModelConfig> m_configs;
};

} // namespace

std::vector<TModelConfig> DefaultModelConfigs(const PresetOrigins& origins) {
    // Every preset starts with an empty API key and the default temperature, token limit and
    // timeouts.
    auto preset = [](std::string name, std::string url, std::string model) {
        return TModelConfig{std::move(name),
                            std::move(url),
                            "",
                            std::move(model),
                            std::string(kDefaultTemperature),
                            kDefaultMaxTokens,
                            kDefaultConnectionTimeout,
                            kDefaultResponseTimeout};
    };
    return {
        preset("OpenAI (Completions)", origins.openAi + "/v1/chat/completions", "gpt-5-mini"),
        preset("OpenAI (Responses)", origins.openAi + "/v1/responses", "gpt-5-mini"),
        preset("Gemini", origins.gemini + "/v1beta/openai/chat/completions", "models/gemini-2.5-flash"),
        preset("Claude", origins.anthropic + "/v1/messages", "claude-sonnet-4-6"),
        preset("Ollama", "http://127.0.0.1:11434/v1/chat/completions", "gemma4:e2b"),
        preset("LM Studio", "http://127.0.0.1:1234/v1/chat/completions", "qwen/qwen3.5-9b"),
    };
}

TModelConfig NewModelConfig() {
    return TModelConfig{"NEW",
                        "http://",
                        "",
                        "",
                        std::string(kDefaultTemperature),
                        kDefaultMaxTokens,
                        kDefaultConnectionTimeout,
                        kDefaultResponseTimeout};
}

ModelsFileContent ParseModelsFile(std::string_view bytes) {
    // RenderModelsFile writes this mark, so it is stripped here before parsing.
    if (bytes.starts_with(kUtf8Bom))
        bytes.remove_prefix(kUtf8Bom.size());
    // The bytes are repaired so that a stray invalid byte inside a string costs one character
    // rather than failing the parse of the whole file.
    const std::string text = ReplaceInvalidUtf8(bytes);
    ModelsFileReader reader;
    const bool parsed = nlohmann::json::sax_parse(text, &reader);
    return reader.Result(parsed);
}

// Looser than JSON: blanks around the number, a '+' sign, "5." and ".5" are all accepted, but
// there must be at least one digit: "  +.5e3 " passes and "." fails.
bool IsDecimalNumberText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t intStart = i;
    i = SkipDigits(text, i);
    size_t digits = i - intStart;
    if (i < text.size() && text[i] == '.') {
        const size_t fracStart = ++i;
        i = SkipDigits(text, i);
        digits += i - fracStart;
    }
    if (digits == 0)
        return false;
    if (!SkipExponent(text, i))
        return false;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i == text.size();
}

std::string JsonNumberLiteral(std::string_view text) {
    if (!IsDecimalNumberText(text))
        return {};
    size_t i = 0;
    // Indexing without bounds checks is possible because the text was just validated, so a digit
    // or sign is reached before the end.
    while (IsBlank(text[i]))
        ++i;
    std::string out;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-')
            out += '-';
        ++i;
    }
    size_t end = SkipDigits(text, i);
    // Leading zeros are dropped, but one digit is always kept: "007" becomes "7" and "000" becomes
    // "0".
    while (i + 1 < end && text[i] == '0')
        ++i;
    out += i < end ? text.substr(i, end - i) : "0";
    i = end;
    if (i < text.size() && text[i] == '.') {
        end = SkipDigits(text, ++i);
        out += '.';
        // Empty parts are filled with zero: " +007.e2" becomes "7.0e2", and ".5" becomes "0.5".
        out += i < end ? text.substr(i, end - i) : "0";
        i = end;
    }
    // Whatever follows up to a blank is the exponent, which the check above already accepted.
    while (i < text.size() && !IsBlank(text[i]))
        out += text[i++]; // the exponent, valid JSON as it stands
    return out;
}

std::string TemperatureJson(std::string_view temperature) {
    // A valid JSON literal is written unquoted as a number.
    if (IsJsonNumberLiteral(temperature))
        return std::string(temperature);
    // Empty text and decimal text that is not valid JSON, such as ".5", are written as JSON
    // strings. Anything else throws, which stops RenderModelsFile and so the save.
    if (!temperature.empty() && !IsDecimalNumberText(temperature))
        throw Error("\"" + std::string(temperature) + "\" is not a valid floating point value");
    std::string quoted;
    AppendJsonString(quoted, temperature);
    return quoted;
}

std::string RenderModelsFile(const std::vector<TModelConfig>& configs) {
    // Starts with the byte-order mark, with CRLF line ends and two-space indents.
    std::string out(kUtf8Bom);
    out += "[\r\n";
    for (size_t i = 0; i < configs.size(); ++i) {
        const TModelConfig& config = configs[i];
        out += "  {\r\n";
        for (size_t k = 0; k < kKeys.size(); ++k) {
            out += "    \"";
            out += kKeys[k];
            out += "\": ";
            if (k == kTemperatureKey)
                out += TemperatureJson(config.Temperature);
            else if (k < kTextFieldCount)
                AppendJsonString(out, config.*kTextFields[k]);
            else
                out += std::to_string(config.*kIntFields[k - kTextFieldCount]);
            // The last fixed member gets a comma only when a "keyId" line follows it.
            out += k + 1 < kKeys.size() || !config.KeyId.empty() ? ",\r\n" : "\r\n";
        }
        if (!config.KeyId.empty()) {
            out += "    \"";
            out += kKeyIdKey;
            out += "\": ";
            AppendJsonString(out, config.KeyId);
            out += "\r\n";
        }
        out += i + 1 < configs.size() ? "  },\r\n" : "  }\r\n";
    }
    out += "]";
    return out;
}

std::optional<int32_t> ParseDecimalInt32(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    // The limit is one larger for negatives: "-2147483648" fits, and "2147483648" does not.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The check after each digit stops before the 64-bit value could overflow, however many
        // digits follow.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::string WordsEstimate(int64_t maxTokens) {
    // ceil(3n/4) = n - floor(n/4), which never leaves the 64-bit range.
    int64_t quarter = maxTokens / 4;
    // Example: 10 gives 10 - 2 = 8 words. For -5 the quarter becomes -2 after the adjustment,
    // giving -3, which is ceil(-3.75).
    if (maxTokens % 4 != 0 && maxTokens < 0)
        --quarter;
    return std::to_string(maxTokens - quarter) + " words";
}

// Checks run in order: the name first, then the URL, and the first failure returns with its
// warning and focus target. Temperature is only trimmed; a non-number is refused later, when
// TemperatureJson renders it. An unreadable integer silently falls back to its default.
ModelPageCheck ValidateCurrentModel(const ModelPageTexts& texts) {
    ModelPageCheck check;
    check.config.Name = Trim(texts.name);
    if (check.config.Name.empty()) {
        check.warning = kEnterNameWarning;
        check.focus = ModelPageFocus::ListView1;
        return check;
    }
    check.config.APIURL = Trim(texts.apiUrl);
    if (check.config.APIURL.empty()) {
        check.warning = kEnterApiUrlWarning;
        check.focus = ModelPageFocus::EditApiUrl;
        return check;
    }
    check.config.APIKey = Trim(texts.apiKey);
    check.config.Model = Trim(texts.model);
    check.config.Temperature = Trim(texts.temperature);
    check.config.MaxTokens = ParseDecimalInt32(texts.maxTokens).value_or(kDefaultMaxTokens);
    check.config.ConnectionTimeout =
        ParseDecimalInt32(texts.connectionTimeout).value_or(kDefaultConnectionTimeout);
    check.config.ResponseTimeout = ParseDecimalInt32(texts.responseTimeout).value_or(kDefaultResponseTimeout);
    return check;
}

ModelConfigs::ModelConfigs(std::filesystem::path file, PresetOrigins presetOrigins)
    : m_file(std::move(file)), m_presetOrigins(std::move(presetOrigins)) {}

ModelLoadReport ModelConfigs::LoadModelConfigs() {
    ModelLoadReport report;
    // With no file, the presets are written at once, so a file exists after the first start.
    if (!FileExists(m_file)) {
        CreateDefaultModelConfigs();
        report.outcome = ModelLoadOutcome::CreatedDefaults;
        return report;
    }
    // What cannot be read cannot be copied: the file itself is moved aside before the presets take
    // its place. Should the folder refuse that, it refuses the presets' file as well.
    UnreadFile unread;
    const std::optional<std::string> read = ReadOrSetAside(m_file, unread);
    if (!read) {
        // An empty backup path means the file could not be moved aside. Writing presets over it
        // would then fail as well, so the load throws instead.
        if (unread.backup.empty())
            throw Error("Cannot read file \"" + PathToUtf8(m_file) + "\": " + unread.reason +
                        "; it cannot be moved aside either: " + unread.moveFailure);
        report.backup = unread.backup;
        report.reason = unread.reason;
        CreateDefaultModelConfigs();
        report.outcome = ModelLoadOutcome::ReplacedWithDefaults;
        return report;
    }
    const std::string& bytes = *read;
    ModelsFileContent content = ParseModelsFile(bytes);
    switch (content.state) {
    case ModelsFileState::Valid:
        m_items = std::move(content.configs);
        report.outcome = ModelLoadOutcome::Loaded;
        return report;
    case ModelsFileState::WrongShape:
        // The next change rewrites the file from the list, which lacks what could not be read. The
        // same file found again at the next start has its copy already, and the user has been told.
        if (const Backup kept = KeepBackup(m_file, bytes); kept.created)
            report.backup = kept.path;
        m_items = std::move(content.configs);
        report.outcome = ModelLoadOutcome::PartlyLoaded;
        return report;
    case ModelsFileState::EmptyArray:
        // Nothing the user wrote is lost.
        CreateDefaultModelConfigs();
        report.outcome = ModelLoadOutcome::ReplacedWithDefaults;
        return report;
    case ModelsFileState::InvalidJson:
        break;
    }
    // The presets are about to overwrite whatever the user had; keep it, keys and all.
    report.backup = KeepBackup(m_file, bytes).path;
    report.reason = kNotValidJson;
    CreateDefaultModelConfigs();
    report.outcome = ModelLoadOutcome::ReplacedWithDefaults;
    return report;
}

void ModelConfigs::SaveModelConfigs() const {
    WriteFileAtomic(m_file, RenderModelsFile(m_items), true);
}

void ModelConfigs::CreateDefaultModelConfigs() {
    m_items = DefaultModelConfigs(m_presetOrigins);
    SaveModelConfigs();
}

void ModelConfigs::AddModelConfig(const TModelConfig& config) {
    m_items.push_back(config);
}

void ModelConfigs::UpdateModelConfig(int index, const TModelConfig& config) {
    // An index out of range is ignored without any error, and so is a delete with a bad index.
    if (index >= 0 && static_cast<size_t>(index) < m_items.size())
        m_items[static_cast<size_t>(index)] = config;
}

void ModelConfigs::DeleteModelConfig(int index) {
    if (index >= 0 && static_cast<size_t>(index) < m_items.size())
        m_items.erase(m_items.begin() + index);
}

ModelPageCheck ModelConfigs::StoreCurrentModel(int selectedIndex, const ModelPageTexts& texts) {
    // With no selection, a default check is returned, without any validation or save.
    if (selectedIndex < 0)
        return {};
    ModelPageCheck check = ValidateCurrentModel(texts);
    if (check.Ok()) {
        if (static_cast<size_t>(selectedIndex) < m_items.size())
            check.config.KeyId = m_items[static_cast<size_t>(selectedIndex)].KeyId;
        UpdateModelConfig(selectedIndex, check.config);
        // The list is updated before the save, so if the save throws, the list stays ahead of the
        // file.
        SaveModelConfigs();
    }
    return check;
}

} // namespace askwell
