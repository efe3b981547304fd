#pragma once

// Internal to the requests library: the readers of provider answers walk an answer's parse events and
// keep only the values they show, so that reading costs memory in proportion to what is shown, not
// a tree of the whole answer, and nothing recurses per level of nesting.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {

// Far deeper than any provider's answer; anything deeper is refused whole.
inline constexpr size_t kMaxAnswerDepth = 512;
inline constexpr std::string_view kAnswerTooDeep = "The answer nests deeper than 512 levels";

enum class JsonKind { Null, Boolean, Number, String, Object, Array };

// Puts a value back to what it was made as and frees what it held: assigning {} to a string keeps
// its buffer, and a reader lets go of every text it will not show.
template <typename T> void Forget(T& value) {
    T fresh{};
    using std::swap; // found where T is used too: std::array's swap is declared in a later header
    swap(value, fresh);
}

// Whether a member was there, and the kind of its value (the last one, when a name repeats).
struct SeenValue {
    bool seen = false;
    JsonKind kind = JsonKind::Null;

    bool Is(JsonKind wanted) const { return seen && kind == wanted; }
};

// One step of a path from the answer's outermost value: a member name, an element index, or
// kEachElement.
class PathStep {
public:
    constexpr PathStep(const char* name) : m_name(name) {}
    constexpr PathStep(int index) : m_index(index) {}

    bool MatchesName(const std::string& name) const { return m_name != nullptr && name == m_name; }
    bool MatchesIndex(size_t index) const {
        return m_name == nullptr && (m_index < 0 || static_cast<size_t>(m_index) == index);
    }

private:
    const char* m_name = nullptr;
    int m_index = -1; // any element when negative
};

inline constexpr PathStep kEachElement = PathStep(-1);

enum class AnswerStatus {
    Read,
    NotJson, // a syntax error, or a number too large; SyntaxError() says which
    TooDeep, // valid, but nesting deeper than kMaxAnswerDepth
};

// The base of a reader: nlohmann's parser drives it with the answer's events, and it calls OnValue
// for every value inside the members it looks into, down to a depth that no path it asks for
// exceeds; everything else is only parsed. A reader looks at the path with At() and
// takes what it shows with Capture(); it never sees a tree. A captured object or array is written
// as compact JSON text while it streams past; when one was, the answer is read a second time with
// the text's size known, so that such a text is never grown by copying.
class AnswerReader {
public:
    // `members`: the names of the outermost object's members the reader looks into.
    explicit AnswerReader(std::initializer_list<const char*> members);
    explicit AnswerReader(std::vector<std::string_view> members);
    virtual ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // Reads the whole answer. Only running out of memory throws. A text that fails only for UTF-16
    // surrogate escapes without their partner (gateways cut strings between the two) is read again
    // with each lone half held in a marker; Capture turns the markers into U+FFFD.
    AnswerStatus Read(std::string_view body);

    // The last Read had to mark lone surrogate halves.
    bool Repaired() const { return m_repaired; }

    // nlohmann's message for the first syntax error, as its parser throws it.
    const std::string& SyntaxError() const { return m_syntaxError; }
    // The kind of the answer's outermost value, after a Read that gave AnswerStatus::Read.
    JsonKind RootKind() const { return m_rootKind; }

protected:
    // Puts the reader's findings back to nothing; called before each pass over the answer.
    virtual void Reset() = 0;
    // A value starts; At() gives its path.
    virtual void OnValue(JsonKind kind) = 0;
    // An object or array whose start OnValue saw has ended; At() gives its path. Not called for
    // one that was captured.
    virtual void OnEnd(JsonKind) {}

    // Whether the current value (or the container just ended) sits at `path`.
    bool At(std::initializer_list<PathStep> path) const;
    // The current string value; only within OnValue for a JsonKind::String.
    const std::string& StringValue() const { return *m_string; }
    // The current value as text into `target`: a string's content, nothing for null, the JSON text
    // of anything else, with the members of an object in the order of the answer and the last of
    // a repeated name kept. Only within OnValue.
    void Capture(std::string& target);

    // A high half at the end of a captured string and a low half at its start stay marked, so that a
    // stream can join the halves of a pair that its server sent in two events (JoinSplitHalves).
    void KeepSplitSurrogates() { m_keepSplitHalves = true; }

    // The reader wants a second pass: the first counted what the second keeps. Only in the first.
    void RequestSecondPass() { m_secondPassWanted = true; }
    bool InSecondPass() const { return m_secondPass; }

private:
    class Events;
    friend class Events;

    // An object or array around the current value, down to kWatchedDepth.
    struct Frame {
        bool array = false;
        size_t count = 0; // elements begun so far
        std::string key;  // the member being read
    };
    // An object or array inside a captured value.
    struct Level {
        bool object = false;
        bool empty = true;
        size_t firstMember = 0; // index of its first member in m_memberStarts (or count)
    };
    // What the first pass learnt of a captured object or array.
    struct CaptureSize {
        size_t length = 0;
        size_t members = 0; // the most member starts held at once
    };

    AnswerStatus ReadPasses(std::string_view body);
    AnswerStatus Pass(std::string_view body);
    void ResetPass();
    void BeginValue(JsonKind kind);
    void Scalar(JsonKind kind);
    void Open(JsonKind kind);
    void Close(JsonKind kind);
    void Key(std::string& key);
    void NextItem();
    void Put(std::string_view text);
    void PutString(std::string_view text);
    void PutScalar();
    void EndCapture();
    void DropRepeatedMembers(size_t firstMember);

    std::vector<std::string_view> m_members;
    bool m_inMember = false; // inside one of m_members

    // Where the parse is.
    size_t m_depth = 0;
    bool m_tooDeep = false;
    std::vector<Frame> m_frames;
    JsonKind m_rootKind = JsonKind::Null;
    std::string m_syntaxError;

    // The current value while OnValue runs.
    JsonKind m_kind = JsonKind::Null;
    std::string* m_string = nullptr;
    bool m_boolean = false;
    int64_t m_integer = 0;
    uint64_t m_unsigned = 0;
    double m_float = 0;
    enum class NumberForm { Integer, Unsigned, Float } m_numberForm = NumberForm::Integer;

    // A captured object or array in progress.
    std::string* m_target = nullptr;
    size_t m_captureDepth = 0;
    bool m_counting = false;
    size_t m_count = 0;
    size_t m_liveMembers = 0;
    size_t m_peakMembers = 0;
    std::vector<Level> m_levels;
    std::vector<size_t> m_memberStarts;

    bool m_repaired = false;
    bool m_keepSplitHalves = false;

    bool m_secondPass = false;
    bool m_secondPassWanted = false;
    std::vector<CaptureSize> m_sizes;
    size_t m_nextSize = 0;
};

// The parts of a content array that show as the answer ("content":[{"type":"text","text":"Hi"}], as
// compatible servers send it); thinking and reasoning parts do not.
inline bool IsTextPartType(std::string_view type) {
    return type == "text" || type == "output_text";
}

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The text with every lone surrogate escape inside a string replaced by its marker (a code point of
// plane 16's private use area, U+10F800 + the half's offset from U+D800); nullopt when it has none.
std::optional<std::string> MarkLoneSurrogates(std::string_view json);

// Joins the marked halves that meet into their character and turns the other markers into U+FFFD;
// with `keepEdgeHalves`, a high half that ends the text and a low half that starts it stay marked.
void SettleSurrogates(std::string& text, bool keepEdgeHalves = false);

// Whether a text starts with a marked low half, or ends with a marked high half.
bool StartsWithLowHalf(std::string_view text);
bool EndsWithHighHalf(std::string_view text);

// Appends what a marked high half and what follows it make: with a marked low half first, the pair's
// character and the rest; otherwise U+FFFD and `next`.
void JoinSplitHalves(std::string& out, std::string_view high, std::string_view next);

// Appends a piece of text from one event of a stream, joining the halves of a pair that the server
// split over two events: `held` keeps a marked high half that ends a piece until the next piece.
// `repaired`: the piece's event had lone halves (AnswerReader::Repaired). At the end of the stream a
// half still held is U+FFFD (FlushHeldHalf).
void AppendStreamPiece(std::string& out, std::string& held, std::string_view piece, bool repaired);
void FlushHeldHalf(std::string& out, std::string& held);

// The total of providers that send only the two parts of a token count; empty unless both are whole
// numbers.
std::string SumOfCounts(std::string_view a, std::string_view b);

// Reads an answer that must be a JSON object; throws askwell::Error with nlohmann's message for a
// syntax error, kAnswerTooDeep, or "The answer is not a JSON object".
void ReadObjectAnswer(std::string_view body, AnswerReader& reader);

} // namespace askwell
