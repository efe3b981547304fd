#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// One saved model configuration. The temperature is kept as the text the user typed, since it
// goes into requests as a bare JSON value; the time-outs are whole seconds.
struct TModelConfig {
    std::string Name;
    std::string APIURL;
    std::string APIKey;
    std::string Model;
    std::string Temperature;
    int32_t MaxTokens = 0;
    int32_t ConnectionTimeout = 0;
    int32_t ResponseTimeout = 0;
    // Names the configuration's entry in the desktop's keyring while its key is kept there (the key
    // then stays empty here). A name could not do: names need not be unique and can change. Empty
    // otherwise, and then the file holds no trace of it.
    std::string KeyId{};

    bool operator==(const TModelConfig&) const = default;
};

inline constexpr std::string_view kDefaultTemperature = "0.1";
inline constexpr int32_t kDefaultMaxTokens = 10000;
inline constexpr int32_t kDefaultConnectionTimeout = 10;
inline constexpr int32_t kDefaultResponseTimeout = 120;
// Range of the page's three whole-number fields.
inline constexpr int32_t kWholeNumberMin = 1;
inline constexpr int32_t kWholeNumberMax = 999999999;

inline constexpr std::string_view kEnterNameWarning = "Please enter name!";
inline constexpr std::string_view kEnterApiUrlWarning = "Please enter API URL!";
inline constexpr std::string_view kWarningTitle = "Warning";

// Origins ("https://host") of the three remote presets. The caller takes them from the service
// hosts, which this library cannot see.
struct PresetOrigins {
    std::string openAi;
    std::string gemini;
    std::string anthropic;
};

// The six presets, in list order.
std::vector<TModelConfig> DefaultModelConfigs(const PresetOrigins& origins);

// The entry that "New" appends.
TModelConfig NewModelConfig();

enum class ModelsFileState {
    Valid,
    InvalidJson, // includes text that is not UTF-8 JSON at all and an empty file
    EmptyArray,
    WrongShape, // valid JSON that is not an array of complete, well-typed entries
};

struct ModelsFileContent {
    ModelsFileState state = ModelsFileState::InvalidJson;
    // Valid: every entry. WrongShape: what could be read: each object of the top array with at
    // least one member of the right type, the members missing or of a wrong type taking the values
    // of NewModelConfig; anything else is left out.
    std::vector<TModelConfig> configs;
};

// Reads the bytes of a models file (a leading byte-order mark is skipped; bytes that are not
// UTF-8 become U+FFFD). Members are found by key, the first of equal keys counts, others are
// ignored; an optional string "keyId" gives the KeyId and has no part in the entry's completeness. Text
// fields take a JSON string or a number's literal; the integers take an integer literal within 32 bits.
ModelsFileContent ParseModelsFile(std::string_view bytes);

// The bytes of a models file holding `configs`: byte-order mark, CR LF lines, members in file
// order; a "keyId" member follows the eight only for an entry with a KeyId. Throws askwell::Error when a
// temperature is no number (see TemperatureJson).
std::string RenderModelsFile(const std::vector<TModelConfig>& configs);

// The JSON value written for a temperature text. A valid JSON number literal is written as it
// stands. An empty text, or one that is a number (IsDecimalNumberText) but not a JSON literal
// (".5", "+1", "5.", "01", " 1"), is written as a JSON string so that it reads back unchanged.
// Anything else throws askwell::Error: "\"abc\" is not a valid floating point value".
std::string TemperatureJson(std::string_view temperature);

// A number written with a point as decimal separator: blanks (space, tab), an optional sign,
// digits with an optional fraction (at least one digit in all), an optional exponent ("e" or "E",
// optional sign, digits), blanks. No thousands separators, no hexadecimal, no INF or NAN.
bool IsDecimalNumberText(std::string_view text);

// The JSON number literal of a number text (IsDecimalNumberText) with the same value: without the
// blanks and a "+", leading zeros dropped, a missing digit around the point written as 0 (".5"
// gives "0.5", "5." "5.0", "+1" "1", "01" "1"); other digits and the exponent as they stand.
// Empty when the text is no number.
std::string JsonNumberLiteral(std::string_view text);

// An optional sign and decimal digits, nothing else, within the 32-bit range.
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

// "750 words" for 1000 tokens: ceil(tokens * 0.75), exact over the whole 64-bit range.
std::string WordsEstimate(int64_t maxTokens);

// The texts of the "API Settings" page as they stand when the selected entry is saved.
struct ModelPageTexts {
    std::string name; // the selected row's caption
    std::string apiUrl;
    std::string apiKey;
    std::string model;
    std::string temperature;
    std::string maxTokens;
    std::string connectionTimeout;
    std::string responseTimeout;
};

enum class ModelPageFocus { None, ListView1, EditApiUrl };

// Outcome of checking the page: either a warning for a "Warning" box (with the control that
// gets the focus), or the entry to store.
struct ModelPageCheck {
    std::string warning;
    ModelPageFocus focus = ModelPageFocus::None;
    TModelConfig config;

    bool Ok() const { return warning.empty(); }
};

// Trims the texts, refuses a blank name or URL, and falls back to 10000 / 10 / 120 for
// whole-number texts that are not integers.
ModelPageCheck ValidateCurrentModel(const ModelPageTexts& texts);

enum class ModelLoadOutcome {
    Loaded,
    CreatedDefaults,      // there was no file
    ReplacedWithDefaults, // the file was unreadable or not JSON (kept as a backup first), or an empty array
    PartlyLoaded, // valid JSON of the wrong shape: what could be read is loaded, the file is kept as a backup
};

// The reason given for a file that is no JSON.
inline constexpr std::string_view kNotValidJson = "not valid JSON";

struct ModelLoadReport {
    ModelLoadOutcome outcome = ModelLoadOutcome::Loaded;
    // The copy of a file that was not read in full, made before anything can replace the file; empty
    // when there was nothing to keep, and when a file read in part at an earlier start is found
    // unchanged (its copy was made and named then).
    std::filesystem::path backup;
    // Why a replaced file could not be read: the system's reason, or kNotValidJson.
    std::string reason;
};

// The user's model configurations and their file. Every write replaces the file atomically and
// leaves it readable by its owner alone, since it holds API keys.
class ModelConfigs {
public:
    ModelConfigs(std::filesystem::path file, PresetOrigins presetOrigins);

    const std::filesystem::path& File() const { return m_file; }
    const std::vector<TModelConfig>& Items() const { return m_items; }
    size_t Count() const { return m_items.size(); }
    const TModelConfig& operator[](size_t index) const { return m_items[index]; }

    // Throws askwell::Error when a file cannot be written, and when an existing file can neither be
    // read nor moved aside (the folder then refuses every save as well).
    ModelLoadReport LoadModelConfigs();
    // Throws askwell::Error for a temperature that is no number (before anything is written)
    // and when the file cannot be written; the previous file then stays as it was.
    void SaveModelConfigs() const;
    void CreateDefaultModelConfigs();

    void AddModelConfig(const TModelConfig& config);
    // Indexes outside the list are ignored.
    void UpdateModelConfig(int index, const TModelConfig& config);
    void DeleteModelConfig(int index);

    // What saving the selected row does: validate the page, store the entry at `selectedIndex`
    // (which keeps its KeyId, as the page does not show it), write the file. Does nothing for a negative
    // index. When the write throws, the entry already holds the new values.
    ModelPageCheck StoreCurrentModel(int selectedIndex, const ModelPageTexts& texts);

private:
    std::filesystem::path m_file;
    PresetOrigins m_presetOrigins;
    std::vector<TModelConfig> m_items;
};

} // namespace askwell
