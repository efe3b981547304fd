/*
 * Tests the models.json store: ModelConfigs loads its list of model entries from a file given at
 * construction, writes built-in presets when the file is missing, empty or not JSON, and keeps
 * numbered backup copies of files it could not read in full. It saves the list as BOM-prefixed,
 * CRLF-indented JSON with owner-only mode. Every fixture test gets its own temporary folder, and
 * Store() builds a fresh ModelConfigs on each call, so a second call stands for the next program
 * start reading what the first one wrote. Expected bytes are built here by hand, so any change to
 * the layout shows as a byte mismatch. Free functions for temperature text, integer parsing, page
 * validation and the word estimate are checked directly against case tables.
 */
#include "config/model_store.h"
#include "platform/error.h"
#include "platform/file_util.h"

#include "support/file_faults.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;

// Origins handed to every store and to DefaultModelConfigs; the URLs of the first four presets in
// kPresetBytes begin with these three, and the two local presets use none of them.
const PresetOrigins kOrigins{"https://api.openai.com", "https://generativelanguage.googleapis.com",
                             "https://api.anthropic.com"};

// clang-format off
std::string PresetObject(const std::string& name, const std::string& url, const std::string& model) {
    // Matches one preset entry exactly as the store writes it: a two-space indent for the braces,
    // four spaces for members, CRLF line ends, an empty apiKey, and the fixed values 0.1, 10000,
    // 10 and 120 with no comma after the last member.
    return "  {\r\n"
           "    \"name\": \"" + name + "\",\r\n"
           "    \"apiUrl\": \"" + url + "\",\r\n"
           "    \"apiKey\": \"\",\r\n"
           "    \"apiModel\": \"" + model + "\",\r\n"
           "    \"temperature\": 0.1,\r\n"
           "    \"maxTokens\": 10000,\r\n"
           "    \"connectionTimeout\": 10,\r\n"
           "    \"responseTimeout\": 120\r\n"
           "  }";
}

// Written out by hand from the file layout, not by the code under test.
const std::string kPresetBytes =
    "\xEF\xBB\xBF[\r\n" +
    PresetObject("OpenAI (Completions)", "https://api.openai.com/v1/chat/completions", "gpt-5-mini") +
    ",\r\n" + PresetObject("OpenAI (Responses)", "https://api.openai.com/v1/responses", "gpt-5-mini") +
    ",\r\n" +
    PresetObject("Gemini", "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
                 "models/gemini-2.5-flash") +
    ",\r\n" + PresetObject("Claude", "https://api.anthropic.com/v1/messages", "claude-sonnet-4-6") +
    ",\r\n" + PresetObject("Ollama", "http://127.0.0.1:11434/v1/chat/completions", "gemma4:e2b") +
    ",\r\n" + PresetObject("LM Studio", "http://127.0.0.1:1234/v1/chat/completions", "qwen/qwen3.5-9b") +
    "\r\n]";
// clang-format on

const std::string kEmptyListBytes = "\xEF\xBB\xBF[\r\n]";

// One models.json element: every member valid unless overridden by its raw JSON text; an empty
// override drops the member.
std::string Element(const std::map<std::string, std::string>& overrides = {}) {
    // The members are listed in the order the store writes them. Each value is raw JSON text, so
    // strings carry their own quotes, and an override such as "\"1000\"" turns maxTokens into a
    // JSON string.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"name", "\"Local\""},      {"apiUrl", "\"http://127.0.0.1:8080/v1/chat/completions\""},
        {"apiKey", "\"k\""},        {"apiModel", "\"m\""},
        {"temperature", "0.2"},     {"maxTokens", "500"},
        {"connectionTimeout", "5"}, {"responseTimeout", "60"},
    };
    // The output is compact JSON with no whitespace, unlike the store's own layout. LoadRules
    // compares the file against these bytes after a load, so any rewrite during the load would
    // show.
    std::string out = "{";
    for (const auto& [key, value] : members) {
        const auto it = overrides.find(key);
        const std::string text = it == overrides.end() ? value : it->second;
        if (text.empty())
            continue;
        // A comma goes before every member except the first. The check looks only at the lone
        // opening brace, so it stays right even when leading members are dropped.
        if (out.size() > 1)
            out += ",";
        out += "\"" + key + "\":" + text;
    }
    // Override keys that are not among the eight are appended after them in std::map key order,
    // for example "extra" or "keyId". An override value may itself hold a comma and a further
    // member, which is how a duplicate keyId is built below.
    for (const auto& [key, value] : overrides)
        if (std::none_of(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }))
            out += ",\"" + key + "\":" + value;
    return out + "}";
}

// Equals what Element() with no overrides should load, field for field, so every case that loads
// the default element expects exactly this value.
const TModelConfig kElementConfig{
    "Local", "http://127.0.0.1:8080/v1/chat/completions", "k", "m", "0.2", 500, 5, 60};

// kElementConfig with one field changed.
template <typename Field, typename Value> TModelConfig With(Field TModelConfig::*field, Value value) {
    // Copies kElementConfig and sets one field through a pointer-to-member. For example,
    // With(&TModelConfig::MaxTokens, 10000) is the default element with maxTokens set to the value
    // a new entry gets.
    TModelConfig config = kElementConfig;
    config.*field = value;
    return config;
}

// Fixture giving each test an empty temporary folder that holds models.json and its backups.
class ModelStoreTest : public ::testing::Test {
protected:
    fs::path File() const { return m_dir / "models.json"; }
    // The first backup name. Later copies are numbered .2.bak, .3.bak and so on, as
    // EveryFileThatWasNotReadInFullKeepsItsOwnBackup shows.
    fs::path Backup() const { return m_dir / "models.json.bak"; }
    // Each call returns a new store over the same path, with nothing loaded yet.
    ModelConfigs Store() const { return ModelConfigs(File(), kOrigins); }

    test::TempDir m_dir;
};

TEST_F(ModelStoreTest, FirstStartWritesTheSixPresetsByteForByteAndOwnerOnly) {
    ModelConfigs store = Store();
    // No file exists yet, so the load creates one from the presets and reports CreatedDefaults,
    // not ReplacedWithDefaults.
    EXPECT_EQ(store.LoadModelConfigs().outcome, ModelLoadOutcome::CreatedDefaults);
    EXPECT_EQ(store.Items(), DefaultModelConfigs(kOrigins));
    ASSERT_EQ(store.Count(), 6u);
    EXPECT_EQ(store[3].Name, "Claude");
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
    // Mode 0600 means only the owner may read or write the file, which can hold API keys.
    EXPECT_EQ(test::ModeOf(File()), 0600u);
    // With no earlier file there is nothing to copy, so no backup appears.
    EXPECT_FALSE(fs::exists(Backup()));

    ModelConfigs again = Store();
    // The second start reads the file the first start wrote and counts it as a plain, complete
    // load.
    EXPECT_EQ(again.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    EXPECT_EQ(again.Items(), store.Items());
}

TEST_F(ModelStoreTest, DeletingEverythingWritesAnEmptyListThatBringsThePresetsBack) {
    ModelConfigs store = Store();
    store.LoadModelConfigs();
    // Deletes index 0 until Count() reaches zero, which relies on each delete at a valid index
    // shrinking the list by one.
    while (store.Count() > 0)
        store.DeleteModelConfig(0);
    store.SaveModelConfigs();
    // Even an empty list is saved: the BOM, '[', CRLF and ']'.
    EXPECT_EQ(ReadFileBytes(File()), kEmptyListBytes);

    ModelConfigs next = Store();
    const ModelLoadReport report = next.LoadModelConfigs();
    // On the next start, a file that holds an empty list is treated like a missing one: the
    // presets return and are written, and the load reports ReplacedWithDefaults.
    EXPECT_EQ(report.outcome, ModelLoadOutcome::ReplacedWithDefaults);
    EXPECT_EQ(next.Count(), 6u);
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
    // An empty list holds nothing to lose: no copy, nothing to tell.
    EXPECT_TRUE(report.backup.empty());
    EXPECT_FALSE(fs::exists(Backup()));
}

// A copy is never written over: the user's older keys stay in the first one. The same file found
// again unchanged is not copied twice.
TEST_F(ModelStoreTest, EveryFileThatWasNotReadInFullKeepsItsOwnBackup) {
    // Cut-off JSON with a key in it, which cannot be parsed at all.
    const std::string first = "[{\"name\": \"first\", \"apiKey\": \"sk-one\"";
    const std::string second = "not JSON, with sk-two";
    // Valid JSON whose maxTokens is a string, so it loads only partly.
    const std::string partly = "[" + Element({{"maxTokens", "\"1000\""}}) + "]";
    struct Step {
        std::string bytes;
        ModelLoadOutcome outcome;
        fs::path backup; // empty: none made
    };
    // The expected copies go .bak, then .2.bak, then .3.bak, taking the next free number. The
    // fourth step writes the same bytes as the third and expects an empty backup path.
    const Step steps[] = {
        {first, ModelLoadOutcome::ReplacedWithDefaults, m_dir / "models.json.bak"},
        {second, ModelLoadOutcome::ReplacedWithDefaults, m_dir / "models.json.2.bak"},
        {partly, ModelLoadOutcome::PartlyLoaded, m_dir / "models.json.3.bak"},
        {partly, ModelLoadOutcome::PartlyLoaded, {}},
    };
    for (const Step& step : steps) {
        // Each step replaces the whole file before a fresh store loads it, so each load sees only
        // that step's bytes. This also overwrites the presets written by a ReplacedWithDefaults
        // step.
        WriteFileAtomic(File(), step.bytes);
        ModelConfigs store = Store();
        const ModelLoadReport report = store.LoadModelConfigs();
        EXPECT_EQ(report.outcome, step.outcome);
        EXPECT_EQ(report.backup, step.backup);
    }
    EXPECT_EQ(ReadFileBytes(m_dir / "models.json.bak"), first);
    EXPECT_EQ(ReadFileBytes(m_dir / "models.json.2.bak"), second);
    EXPECT_EQ(ReadFileBytes(m_dir / "models.json.3.bak"), partly);
    // Only the live file and three copies remain: no fourth copy and no temporary file.
    EXPECT_EQ(Entries(m_dir.Path()), (std::set<std::string>{"models.json", "models.json.bak",
                                                            "models.json.2.bak", "models.json.3.bak"}));
}

// A file the user may not read cannot be copied: it is moved aside whole before the presets come.
TEST_F(ModelStoreTest, UnreadableFileIsMovedAsideAndReportedAsARead) {
    const std::string bytes = "[" + Element() + "]";
    WriteFileAtomic(File(), bytes);
    // Mode 0 removes read permission. RunWithoutRootRights is needed because a root process can
    // read the file anyway.
    ASSERT_EQ(::chmod(File().c_str(), 0), 0);
    EXPECT_TRUE(test::RunWithoutRootRights(m_dir.Path(), [&] {
        ModelConfigs store = Store();
        const ModelLoadReport report = store.LoadModelConfigs();
        // All four checks are folded into one bool because only that bool leaves the lambda. On
        // failure the actual values go to stderr so the cause can still be seen.
        const bool ok = report.outcome == ModelLoadOutcome::ReplacedWithDefaults &&
                        report.backup == Backup() && report.reason == "Permission denied" &&
                        store.Items() == DefaultModelConfigs(kOrigins);
        if (!ok)
            std::fprintf(stderr, "outcome %d, backup %s, reason %s\n", static_cast<int>(report.outcome),
                         report.backup.c_str(), report.reason.c_str());
        return ok;
    }));
    // Afterwards the live file holds the presets and the backup holds the original bytes
    // unchanged.
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
    EXPECT_EQ(ReadFileBytes(Backup()), bytes);
}

// Each entry stresses the writer: quotes, backslashes, a tab and CRLF; multi-byte UTF-8 and int32
// extremes; control bytes, empty strings and a signed exponent temperature; and a NUL inside the
// name together with an empty temperature.
TEST_F(ModelStoreTest, OddValuesSurviveARoundTrip) {
    // clang-format off
    const std::vector<TModelConfig> configs = {
        {"say \"hi\"", "C:\\path\\x", "tab\there", "line\r\nbreak", "0.10", 1, 2, 3},
        {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "http://h/\xE2\x82\xAC", "\b\f/", "m", "1e-3",
         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0},
        {"ctl\x01\x1F\x7F", "", "", "", "-0.5E+2", -1, 999999999, 120},
        {std::string("nul\0in", 6), "u", "k", "m", "", 10000, 10, 120},
    };
    // clang-format on
    ModelConfigs store = Store();
    // The store is not loaded here, so it starts empty and the saved file holds only these four
    // entries.
    for (const auto& config : configs)
        store.AddModelConfig(config);
    store.SaveModelConfigs();

    const std::string bytes = ReadFileBytes(File());
    EXPECT_NE(bytes.find("    \"name\": \"say \\\"hi\\\"\",\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\"apiUrl\": \"C:\\\\path\\\\x\""), std::string::npos);
    EXPECT_NE(bytes.find("\"apiKey\": \"tab\\there\""), std::string::npos);
    EXPECT_NE(bytes.find("\"apiModel\": \"line\\r\\nbreak\""), std::string::npos);
    EXPECT_NE(bytes.find("\"apiKey\": \"\\b\\f/\""), std::string::npos);
    // Temperatures that are valid JSON numbers are written bare and verbatim: 0.10 keeps its
    // trailing zero and 1e-3 keeps its exponent form.
    EXPECT_NE(bytes.find("\"temperature\": 0.10,"), std::string::npos);
    EXPECT_NE(bytes.find("\"temperature\": 1e-3,"), std::string::npos);
    // clang-format off
    EXPECT_NE(bytes.find("\"name\": \"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\""), std::string::npos);
    // clang-format on
    EXPECT_NE(bytes.find("\"maxTokens\": -1,"), std::string::npos);

    // Equality after rereading covers what the text searches skip, such as the control bytes and
    // the embedded NUL.
    ModelConfigs reread = Store();
    EXPECT_EQ(reread.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    EXPECT_EQ(reread.Items(), configs);
}

TEST_F(ModelStoreTest, LoadRules) {
    // kept is added to the store before every load. No expected list contains it, so a load
    // replaces what the store held rather than appending to it.
    const TModelConfig kept{"kept", "u", "", "", "0.1", 1, 1, 1};
    // Loaded means read in full, Presets means replaced with defaults, and Partly means partly
    // loaded.
    enum class Expect { Loaded, Presets, Partly };
    struct Case {
        const char* what;
        std::string bytes;
        Expect expect;
        std::vector<TModelConfig> loaded = {};
    };
    // In the reordered case apiKey is the number 123 and temperature is 0.10. They read back as
    // the texts "123" and "0.10", so number literals keep their written form.
    TModelConfig reordered = kElementConfig;
    reordered.APIKey = "123";
    reordered.Temperature = "0.10";
    TModelConfig stringTemperature = kElementConfig;
    stringTemperature.Temperature = "0.1";
    TModelConfig extremes = kElementConfig;
    extremes.MaxTokens = std::numeric_limits<int32_t>::max();
    extremes.ConnectionTimeout = std::numeric_limits<int32_t>::min();
    // A literal longer than a double's precision is kept as text, digit for digit.
    extremes.Temperature = "12345678901234567890123";
    TModelConfig replaced = kElementConfig;
    // The non-UTF-8 byte in the name is expected to come back as these bytes, with the letters
    // around it kept.
    replaced.Name = "a\xEF\xBF\xBD"
                    "b";
    TModelConfig second = kElementConfig;
    second.Name = "second";

    // clang-format off
    const Case cases[] = {
        {"plain", "[" + Element() + "]", Expect::Loaded, {kElementConfig}},
        {"with BOM and blanks",
         "\xEF\xBB\xBF \r\n[ " + Element() + " ,\n" + Element({{"name", "\"second\""}}) + "]",
         Expect::Loaded,
         {kElementConfig, second}},
        {"order, extra members, numbers as text",
         "[{\"responseTimeout\":60,\"extra\":{\"deep\":[[[1]]]},\"connectionTimeout\":5,\"maxTokens\":500,"
         "\"temperature\":0.10,\"apiModel\":\"m\",\"apiKey\":123,\"apiUrl\":"
         "\"http://127.0.0.1:8080/v1/chat/completions\",\"name\":\"Local\"}]",
         Expect::Loaded, {reordered}},
        {"temperature as string", "[" + Element({{"temperature", "\"0.1\""}}) + "]", Expect::Loaded,
         {stringTemperature}},
        {"32-bit extremes, long literal",
         "[" + Element({{"maxTokens", "2147483647"}, {"connectionTimeout", "-2147483648"},
                        {"temperature", "12345678901234567890123"}}) + "]",
         Expect::Loaded, {extremes}},
        {"first of equal keys", "[" + Element({{"name", "true"}}).replace(1, 0, "\"name\":\"Local\",") + "]",
         Expect::Loaded, {kElementConfig}},
        {"deeply nested extra member",
         "[" + Element({{"extra", std::string(100000, '[') + std::string(100000, ']')}}) + "]", Expect::Loaded,
         {kElementConfig}},
        {"bytes that are not UTF-8", "[" + Element({{"name", "\"a\xFF" "b\""}}) + "]", Expect::Loaded,
         {replaced}},

        {"not JSON", "[{\"name\": ", Expect::Presets},
        {"empty file", "", Expect::Presets},
        {"only a BOM", "\xEF\xBB\xBF", Expect::Presets},
        {"trailing text", "[" + Element() + "] x", Expect::Presets},

        // What can be read is read: a member missing or of a wrong type takes the value of "New".
        {"object", "{\"name\":\"x\"}", Expect::Partly},
        {"string", "\"[]\"", Expect::Partly},
        {"element an array", "[[]]", Expect::Partly},
        {"element without any member of ours", "[{\"x\":1}]", Expect::Partly},
        {"element not an object", "[" + Element() + ",1]", Expect::Partly, {kElementConfig}},
        {"missing responseTimeout", "[" + Element({{"responseTimeout", ""}}) + "]", Expect::Partly,
         {With(&TModelConfig::ResponseTimeout, 120)}},
        {"missing name", "[" + Element({{"name", ""}}) + "]", Expect::Partly, {With(&TModelConfig::Name, "NEW")}},
        {"second element incomplete", "[" + Element() + "," + Element({{"apiKey", ""}}) + "]", Expect::Partly,
         {kElementConfig, With(&TModelConfig::APIKey, "")}},
        {"maxTokens above 32 bits", "[" + Element({{"maxTokens", "2147483648"}}) + "]", Expect::Partly,
         {With(&TModelConfig::MaxTokens, 10000)}},
        {"connectionTimeout below 32 bits", "[" + Element({{"connectionTimeout", "-2147483649"}}) + "]",
         Expect::Partly, {With(&TModelConfig::ConnectionTimeout, 10)}},
        {"responseTimeout far out of range", "[" + Element({{"responseTimeout", "99999999999999999999"}}) + "]",
         Expect::Partly, {With(&TModelConfig::ResponseTimeout, 120)}},
        {"integer with fraction", "[" + Element({{"maxTokens", "1.0"}}) + "]", Expect::Partly,
         {With(&TModelConfig::MaxTokens, 10000)}},
        {"integer with exponent", "[" + Element({{"maxTokens", "1e3"}}) + "]", Expect::Partly,
         {With(&TModelConfig::MaxTokens, 10000)}},
        {"integer as string, the others kept", "[" + Element({{"maxTokens", "\"10\""}}) + "," + Element() + "]",
         Expect::Partly, {With(&TModelConfig::MaxTokens, 10000), kElementConfig}},
        {"null temperature", "[" + Element({{"temperature", "null"}}) + "]", Expect::Partly,
         {With(&TModelConfig::Temperature, "0.1")}},
        {"boolean name", "[" + Element({{"name", "true"}}) + "]", Expect::Partly,
         {With(&TModelConfig::Name, "NEW")}},
        {"object key", "[" + Element({{"apiKey", "{}"}}) + "]", Expect::Partly, {With(&TModelConfig::APIKey, "")}},
        {"array model", "[" + Element({{"apiModel", "[\"m\"]"}}) + "]", Expect::Partly,
         {With(&TModelConfig::Model, "")}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Labels any failure with the case name, since every case runs through the same checks.
        SCOPED_TRACE(c.what);
        // Removes the copy left by the previous case, so each case expects the first backup name
        // and reads back only its own bytes.
        fs::remove(Backup());
        WriteFileAtomic(File(), c.bytes);
        ModelConfigs store = Store();
        store.AddModelConfig(kept);
        const ModelLoadReport report = store.LoadModelConfigs();
        // Rules shown by the table: a BOM and whitespace are allowed, the member order is free,
        // extra members are ignored however deeply nested, and the first of two equal keys wins.
        // Trailing text, an empty file or a file with only a BOM counts as not JSON.
        switch (c.expect) {
        case Expect::Loaded:
            EXPECT_EQ(report.outcome, ModelLoadOutcome::Loaded);
            EXPECT_EQ(store.Items(), c.loaded);
            // After a full load the file keeps its exact compact bytes and no backup exists.
            EXPECT_EQ(ReadFileBytes(File()), c.bytes);
            EXPECT_FALSE(fs::exists(Backup()));
            break;
        case Expect::Presets:
            EXPECT_EQ(report.outcome, ModelLoadOutcome::ReplacedWithDefaults);
            EXPECT_EQ(store.Items(), DefaultModelConfigs(kOrigins));
            // The file is rewritten with the presets, the unparseable original goes to the first
            // backup name with mode 0600, and the reason is the kNotValidJson text.
            EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
            EXPECT_EQ(report.backup, Backup());
            EXPECT_EQ(report.reason, kNotValidJson);
            EXPECT_EQ(ReadFileBytes(Backup()), c.bytes);
            EXPECT_EQ(test::ModeOf(Backup()), 0600u);
            break;
        case Expect::Partly:
            // The file stays as it was until the next change rewrites it; its copy is made now.
            EXPECT_EQ(report.outcome, ModelLoadOutcome::PartlyLoaded);
            // Gaps take NewModelConfig values. Integers must be bare JSON integers within int32,
            // so 2147483648, 1.0, 1e3 or "10" all give 10000. Elements that are not objects, or
            // that carry none of the known members, are dropped, and a top level that is not an
            // array gives an empty list.
            EXPECT_EQ(store.Items(), c.loaded);
            EXPECT_EQ(ReadFileBytes(File()), c.bytes);
            EXPECT_EQ(report.backup, Backup());
            EXPECT_EQ(ReadFileBytes(Backup()), c.bytes);
            EXPECT_EQ(test::ModeOf(Backup()), 0600u);
            break;
        }
    }
}

TEST_F(ModelStoreTest, StringTemperatureIsWrittenBackAsANumber) {
    // A temperature given as the JSON string "0.1" still counts as a full load.
    WriteFileAtomic(File(), "[" + Element({{"temperature", "\"0.1\""}}) + "]");
    ModelConfigs store = Store();
    ASSERT_EQ(store.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    EXPECT_EQ(store[0].Temperature, "0.1");
    store.SaveModelConfigs();
    const std::string bytes = ReadFileBytes(File());
    // After the save the same temperature appears bare, as a number literal.
    EXPECT_NE(bytes.find("    \"temperature\": 0.1,\r\n"), std::string::npos) << bytes;
}

TEST(ModelStoreTemperature, JsonValueOfTheTypedText) {
    // clang-format off
    struct Case {
        std::string typed;
        // Three outcomes are possible. Text that is already a JSON number comes back unchanged.
        // Decimal text that is no JSON literal, empty text, or text padded with spaces and tabs
        // comes back as a quoted JSON string. Anything else throws, including 0x10, inf, NaN and a
        // trailing newline.
        std::string json; // empty: refused
    } cases[] = {
        {"0.1", "0.1"},        {"0.10", "0.10"},     {"1e-3", "1e-3"},     {"-0", "-0"},
        {"2E+1", "2E+1"},      {"1", "1"},           {"", "\"\""},         {".5", "\".5\""},
        {"+1", "\"+1\""},      {"5.", "\"5.\""},     {"01", "\"01\""},     {" 0.5\t", "\" 0.5\\t\""},
        {"-.5e-3", "\"-.5e-3\""}, {"abc", ""},       {"1,5", ""},          {"0x10", ""},
        {"inf", ""},           {"NaN", ""},          {".", ""},            {"-", ""},
        {"1e", ""},            {"e5", ""},           {"1 2", ""},          {"0.1\n", ""},
        {"1e+", ""},           {"--1", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Refused text fails both checks: IsDecimalNumberText rejects it and TemperatureJson
        // throws Error.
        if (c.json.empty()) {
            EXPECT_FALSE(IsDecimalNumberText(c.typed));
            EXPECT_THROW(TemperatureJson(c.typed), Error);
        } else {
            EXPECT_EQ(TemperatureJson(c.typed), c.json);
        }
    }
    // The message must match exactly, with the typed text in double quotes.
    try {
        TemperatureJson("abc");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is not a valid floating point value");
    }
}

TEST(ModelStoreTemperature, JsonNumberLiteralOfTheSameValue) {
    // clang-format off
    struct Case {
        const char* typed;
        const char* literal; // empty: no number
    } cases[] = {
        {"0.1", "0.1"},  {"-0", "-0"},     {"2E+1", "2E+1"}, {"0.10", "0.10"},  {".5", "0.5"},
        {"-.5", "-0.5"}, {"5.", "5.0"},    {"+1", "1"},      {"01", "1"},       {"00", "0"},
        {"-007.50", "-7.50"}, {" 1", "1"}, {"\t+.5e-03 ", "0.5e-03"},          {"1.E5", "1.0E5"},
        {"abc", ""},     {"", ""},         {" ", ""},        {"1,5", ""},       {".", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Normalises to a JSON literal of the same value. It drops a plus sign and leading zeros
        // ("-007.50" to "-7.50", "00" to "0") and adds a zero next to a bare point (".5" to "0.5",
        // "1.E5" to "1.0E5"). It trims outer whitespace and keeps trailing fraction zeros and the
        // exponent text. It returns empty when no number is found.
        EXPECT_EQ(JsonNumberLiteral(c.typed), c.literal);
    }
}

TEST_F(ModelStoreTest, TemperaturesThatAreNoJsonLiteralReadBackUnchanged) {
    ModelConfigs store = Store();
    // Each text is valid decimal input that is no JSON literal, or is empty. Each gets its own
    // entry with otherwise fixed values.
    for (const char* typed : {"", ".5", "+1", "5.", "01"})
        store.AddModelConfig({"n", "u", "", "", typed, 1, 1, 1});
    store.SaveModelConfigs();
    ModelConfigs reread = Store();
    ASSERT_EQ(reread.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    // Rereading gives back the typed texts exactly, and the load still counts as full, so these
    // values are not normalised on the way through the file.
    EXPECT_EQ(reread.Items(), store.Items());
}

TEST_F(ModelStoreTest, RefusedTemperatureLeavesThePreviousFile) {
    ModelConfigs store = Store();
    store.LoadModelConfigs();
    // Every field is padded with spaces, and the temperature abc is text TemperatureJson refuses.
    const ModelPageTexts page{" Mine ", " http://x/v1 ", " key ", " model ", " abc ", "7", "8", "9"};
    EXPECT_THROW(store.StoreCurrentModel(1, page), Error);
    // The entry already holds what the page shows; only the file stays behind.
    EXPECT_EQ(store[1], (TModelConfig{"Mine", "http://x/v1", "key", "model", "abc", 7, 8, 9}));
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
    // Besides models.json the folder holds no temporary or backup file.
    EXPECT_EQ(Entries(m_dir.Path()), std::set<std::string>{"models.json"});
}

TEST_F(ModelStoreTest, StoreCurrentModelValidatesBeforeStoring) {
    ModelConfigs store = Store();
    store.LoadModelConfigs();

    // A name of only a space and a tab counts as empty. The check reports the warning and the
    // focus, and neither the list nor the file changes.
    ModelPageCheck check = store.StoreCurrentModel(0, {" \t", "http://x", "", "", "0.1", "1", "1", "1"});
    EXPECT_EQ(check.warning, "Please enter name!");
    EXPECT_EQ(check.focus, ModelPageFocus::ListView1);
    EXPECT_EQ(store.Items(), DefaultModelConfigs(kOrigins));
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);

    // Index -1 passes validation and reports Ok, yet nothing is stored, matching how out-of-range
    // indexes are ignored elsewhere.
    check = store.StoreCurrentModel(-1, {"n", "u", "", "", "0.1", "1", "1", "1"});
    EXPECT_TRUE(check.Ok());
    EXPECT_EQ(store.Items(), DefaultModelConfigs(kOrigins));

    // The connectionTimeout "x" and the empty responseTimeout fall back to 10 and 120, while
    // maxTokens "12" parses.
    check = store.StoreCurrentModel(5, {"Local", "http://127.0.0.1:1/x", "sk", "m", "0.3", "12", "x", ""});
    ASSERT_TRUE(check.Ok());
    const TModelConfig stored{"Local", "http://127.0.0.1:1/x", "sk", "m", "0.3", 12, 10, 120};
    EXPECT_EQ(store[5], stored);
    // A fresh store reads the same entry, which shows that StoreCurrentModel also saved the file.
    ModelConfigs reread = Store();
    reread.LoadModelConfigs();
    EXPECT_EQ(reread[5], stored);
}

// An entry whose key is in the keyring carries the id of the keyring's entry as a ninth member; the
// others, and so every file written while keys stay in the file, keep the eight.
TEST_F(ModelStoreTest, KeyIdIsWrittenOnlyForEntriesThatHaveOne) {
    ModelConfigs store = Store();
    // The id holds a double quote, to check that it is escaped like any other string.
    store.AddModelConfig(With(&TModelConfig::KeyId, std::string("0b6c\"id")));
    store.AddModelConfig(kElementConfig);
    store.SaveModelConfigs();
    const std::string bytes = ReadFileBytes(File());
    // The id follows responseTimeout as the last member, so only this entry's responseTimeout line
    // ends in a comma.
    EXPECT_NE(bytes.find("    \"responseTimeout\": 60,\r\n    \"keyId\": \"0b6c\\\"id\"\r\n  },\r\n"),
              std::string::npos)
        << bytes;
    // The second entry is last in the file and ends at responseTimeout with no comma.
    EXPECT_TRUE(bytes.ends_with("    \"responseTimeout\": 60\r\n  }\r\n]")) << bytes;
    // find equals rfind, so keyId occurs exactly once in the whole file.
    EXPECT_EQ(bytes.find("keyId"), bytes.rfind("keyId"));

    // A new name from the page keeps the id: the entry is still the same one.
    ASSERT_TRUE(store.StoreCurrentModel(0, {"Renamed", "http://x", "", "m", "0.2", "1", "1", "1"}).Ok());
    EXPECT_EQ(store[0].KeyId, "0b6c\"id");
    ModelConfigs reread = Store();
    // A ninth member still counts as a full load.
    EXPECT_EQ(reread.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    EXPECT_EQ(reread.Items(), store.Items());
    EXPECT_EQ(reread[0].Name, "Renamed");
}

TEST(ModelStoreFile, KeyIdIsOptionalAndReadOnlyAsAString) {
    const struct {
        const char* label;
        std::string element;
        ModelsFileState state;
        std::string keyId;
    } cases[] = {
        {"string", Element({{"keyId", "\"a-1\""}}), ModelsFileState::Valid, "a-1"},
        {"first of two", Element({{"keyId", "\"a\",\"keyId\":\"b\""}}), ModelsFileState::Valid, "a"},
        {"number", Element({{"keyId", "7"}}), ModelsFileState::Valid, ""},
        {"no ninth member makes up for a missing one", Element({{"keyId", "\"a\""}, {"responseTimeout", ""}}),
         ModelsFileState::WrongShape, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // ParseModelsFile works on text alone, with no store or file involved.
        const ModelsFileContent content = ParseModelsFile("[" + c.element + "]");
        EXPECT_EQ(content.state, c.state);
        ASSERT_EQ(content.configs.size(), 1u);
        // A keyId that is not a string reads as empty without making the file WrongShape, and of
        // two keyId members the first wins. A present keyId does not stand in for a missing
        // responseTimeout.
        EXPECT_EQ(content.configs[0].KeyId, c.keyId);
        // The remaining fields are compared only for valid cases, since the WrongShape case has
        // its responseTimeout defaulted.
        TModelConfig rest = content.configs[0];
        rest.KeyId.clear();
        if (c.state == ModelsFileState::Valid) {
            EXPECT_EQ(rest, kElementConfig);
        }
    }
}

TEST_F(ModelStoreTest, AWriteThatFailsMidwayLeavesThePreviousFile) {
    ModelConfigs store = Store();
    store.LoadModelConfigs();
    // Twenty more entries make the new file far larger than 100 bytes, so the limit is sure to cut
    // the write off.
    for (int i = 0; i < 20; ++i)
        store.AddModelConfig(kElementConfig);

    // The child may write at most 100 bytes per file, so the new file breaks off partway.
    const int code = test::RunWithFileSizeLimit(100, [&] {
        // Exit code 0 means SaveModelConfigs threw Error, and 1 means it returned normally.
        try {
            store.SaveModelConfigs();
        } catch (const Error&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(code, 0) << "the save did not fail";
    // The file keeps the preset bytes and the folder holds nothing else. A write cut off midway
    // leaves neither a truncated models.json nor a stray partial file.
    EXPECT_EQ(ReadFileBytes(File()), kPresetBytes);
    EXPECT_EQ(Entries(m_dir.Path()), std::set<std::string>{"models.json"});
}

TEST_F(ModelStoreTest, ReplacedFileBecomesOwnerOnly) {
    // The file starts readable by group and others. After a save it must be 0600, so the mode is
    // set on each write, not inherited from the replaced file.
    WriteFileAtomic(File(), "[" + Element() + "]");
    ::chmod(File().c_str(), 0644);
    ModelConfigs store = Store();
    ASSERT_EQ(store.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    store.SaveModelConfigs();
    EXPECT_EQ(test::ModeOf(File()), 0600u);
}

TEST_F(ModelStoreTest, UnwritableFileThrows) {
    // With a directory where the file should be, the load throws instead of falling back to
    // presets.
    fs::create_directory(File()); // a folder where the file should be
    ModelConfigs store = Store();
    EXPECT_THROW(store.LoadModelConfigs(), Error);

    // Here the parent of models.json is a regular file, so the folder the store needs cannot
    // exist. This load must throw as well.
    ModelConfigs elsewhere(m_dir / "not-a-folder" / "models.json", kOrigins);
    WriteFileAtomic(m_dir / "not-a-folder", "x");
    EXPECT_THROW(elsewhere.LoadModelConfigs(), Error);
}

TEST(ModelStoreList, UpdateAndDeleteIgnoreIndexesOutsideTheList) {
    const TModelConfig a{"a", "", "", "", "", 1, 1, 1};
    const TModelConfig b{"b", "", "", "", "", 2, 2, 2};
    const TModelConfig x{"x", "", "", "", "", 9, 9, 9};
    struct Case {
        int index;
        std::vector<TModelConfig> afterUpdate;
        std::vector<TModelConfig> afterDelete;
    } cases[] = {
        {-1, {a, b}, {a, b}},
        {0, {x, b}, {b}},
        {1, {a, x}, {a}},
        {2, {a, b}, {a, b}},
        {std::numeric_limits<int>::min(), {a, b}, {a, b}},
    };
    // Indexes -1, 2 (one past the end) and INT_MIN leave both lists unchanged. Indexes 0 and 1
    // replace or remove exactly that entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // This test calls no load or save, so the path is never read or written.
        ModelConfigs store("unused.json", kOrigins);
        store.AddModelConfig(a);
        store.AddModelConfig(b);
        store.UpdateModelConfig(c.index, x);
        EXPECT_EQ(store.Items(), c.afterUpdate);
        ModelConfigs other("unused.json", kOrigins);
        other.AddModelConfig(a);
        other.AddModelConfig(b);
        other.DeleteModelConfig(c.index);
        EXPECT_EQ(other.Items(), c.afterDelete);
    }
}

TEST(ModelStoreList, NewEntryDefaults) {
    // These are the values that missing or unparseable fields take in LoadRules and
    // ValidateCurrentModel.
    EXPECT_EQ(NewModelConfig(), (TModelConfig{"NEW", "http://", "", "", "0.1", 10000, 10, 120}));
}

TEST(ModelStorePage, WordsEstimate) {
    const std::pair<int64_t, std::string> cases[] = {
        {10000, "7500 words"},
        {1001, "751 words"},
        {1, "1 words"},
        {0, "0 words"},
        {999999999, "750000000 words"},
        {-1, "0 words"},
        {-5, "-3 words"},
        {std::numeric_limits<int64_t>::max(), "6917529027641081856 words"},
        {std::numeric_limits<int64_t>::min(), "-6917529027641081856 words"},
    };
    for (const auto& [tokens, words] : cases) {
        SCOPED_TRACE(tokens);
        // The expected words are tokens times three quarters, rounded up. 1001 gives 750.75 and so
        // 751; 1 gives 0.75 and so 1; -5 gives -3.75 and so -3; -1 gives 0. Both int64 extremes
        // expect the exact rounded value, so the calculation must not overflow.
        EXPECT_EQ(WordsEstimate(tokens), words);
    }
}

TEST(ModelStorePage, DecimalIntegers) {
    // clang-format off
    const std::pair<std::string, std::optional<int32_t>> cases[] = {
        {"0", 0},       {"+7", 7},          {"-7", -7},         {"2147483647", 2147483647},
        {"007", 7},     {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::nullopt},       {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"abc", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1.0", std::nullopt},
        {"1e3", std::nullopt},
    };
    // clang-format on
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        // Accepts an optional sign and leading zeros but no spaces, fraction or exponent, and only
        // the int32 range. So 2147483648 and -2147483649 give nullopt, while "007" gives 7.
        EXPECT_EQ(ParseDecimalInt32(text), value);
    }
}

TEST(ModelStorePage, ValidateCurrentModel) {
    struct Case {
        ModelPageTexts page;
        std::string warning;
        ModelPageFocus focus;
        TModelConfig config = {};
    } cases[] = {
        {{"", "", "", "", "", "", "", ""}, "Please enter name!", ModelPageFocus::ListView1},
        {{"\r\n ", "http://x", "", "", "", "1", "1", "1"}, "Please enter name!", ModelPageFocus::ListView1},
        {{"n", " \t", "k", "m", "0.1", "1", "1", "1"}, "Please enter API URL!", ModelPageFocus::EditApiUrl},
        {{" n ", " u ", " k ", "\tm\n", " 0.5 ", "100", "20", "30"},
         "",
         ModelPageFocus::None,
         {"n", "u", "k", "m", "0.5", 100, 20, 30}},
        {{"n", "u", "", "", "", "abc", "", "3000000000"},
         "",
         ModelPageFocus::None,
         {"n", "u", "", "", "", 10000, 10, 120}},
        {{"n", "u", "", "", "", "-5", "+0", "2147483647"},
         "",
         ModelPageFocus::None,
         {"n", "u", "", "", "", -5, 0, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.name + "|" + c.page.apiUrl + "|" + c.page.maxTokens);
        // The name is checked before the URL, so an all-empty page warns about the name. Spaces,
        // tabs, CR and LF are trimmed from every field before any check.
        const ModelPageCheck check = ValidateCurrentModel(c.page);
        EXPECT_EQ(check.warning, c.warning);
        EXPECT_EQ(check.focus, c.focus);
        // On Ok, numbers that do not parse or fall outside int32 become 10000, 10 and 120 ("abc",
        // "", "3000000000"). "-5" and "+0" are kept as -5 and 0, since no range narrower than
        // int32 is enforced.
        if (check.Ok()) {
            EXPECT_EQ(check.config, c.config);
        }
    }
}

} // namespace
} // namespace askwell
