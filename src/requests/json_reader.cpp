/*
 * Turns the parse events of one answer into a reader's view of it. Events forwards every event to
 * Scalar, Open, Close or Key. Outside a capture, these keep a frame for each enclosing object or
 * array down to kWatchedDepth, and call OnValue for values within the watched members of the
 * outermost object. Once Capture names a target, the same events are written to it as compact JSON
 * instead; in a first pass they are only counted, and the counts let a second pass reserve the
 * text's size. Read retries a failed text with its lone surrogate escapes marked, and the free
 * functions below turn those markers back into characters or U+FFFD, also across stream events.
 */
#include "requests/json_reader.h"

#include "requests/json_fast_sax.h"

#include "platform/error.h"
#include "platform/text_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace askwell {

namespace {

// No reader asks for a longer path; deeper values only count towards the depth.
constexpr size_t kWatchedDepth = 8;

// Marks the start of a member whose name comes again later in the same object.
constexpr size_t kDropped = size_t{1} << (sizeof(size_t) * 8 - 1);

} // namespace

// What nlohmann's parser calls; it hands everything to the reader.
class AnswerReader::Events {
public:
    explicit Events(AnswerReader& reader) : m_reader(reader) {}

    bool null() {
        m_reader.Scalar(JsonKind::Null);
        return true;
    }
    bool boolean(bool value) {
        m_reader.m_boolean = value;
        m_reader.Scalar(JsonKind::Boolean);
        return true;
    }
    bool number_integer(nlohmann::json::number_integer_t value) {
        m_reader.m_integer = value;
        m_reader.m_numberForm = NumberForm::Integer;
        m_reader.Scalar(JsonKind::Number);
        return true;
    }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        m_reader.m_unsigned = value;
        m_reader.m_numberForm = NumberForm::Unsigned;
        m_reader.Scalar(JsonKind::Number);
        return true;
    }
    // The number's text as written is not kept: PutScalar writes the double again from m_float.
    bool number_float(nlohmann::json::number_float_t value, const std::string&) {
        m_reader.m_float = value;
        m_reader.m_numberForm = NumberForm::Float;
        m_reader.Scalar(JsonKind::Number);
        return true;
    }
    // m_string points into the parser's own string only for this call, so StringValue and Capture
    // are valid only within the OnValue it leads to; Capture may move the text out of it.
    bool string(std::string& value) {
        m_reader.m_string = &value;
        m_reader.Scalar(JsonKind::String);
        m_reader.m_string = nullptr;
        return true;
    }
    bool binary(nlohmann::json::binary_t&) { return true; } // never in JSON text
    bool start_object(size_t) {
        m_reader.Open(JsonKind::Object);
        return true;
    }
    bool key(std::string& name) {
        m_reader.Key(name);
        return true;
    }
    bool end_object() {
        m_reader.Close(JsonKind::Object);
        return true;
    }
    bool start_array(size_t) {
        m_reader.Open(JsonKind::Array);
        return true;
    }
    bool end_array() {
        m_reader.Close(JsonKind::Array);
        return true;
    }
    // Returning false stops the parse and makes sax_parse return false, which Pass reports as
    // AnswerStatus::NotJson; the message kept here is the one SyntaxError gives.
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_reader.m_syntaxError = error.what();
        return false;
    }

private:
    AnswerReader& m_reader;
};

// The reader holds only views of the names, so the texts behind them must outlive it.
AnswerReader::AnswerReader(std::initializer_list<const char*> members)
    : m_members(members.begin(), members.end()) {}
AnswerReader::AnswerReader(std::vector<std::string_view> members) : m_members(std::move(members)) {}
AnswerReader::~AnswerReader() = default;

namespace {

// A vector holding at most 4096 bytes of capacity is only cleared, so its buffer serves the next
// Read; a larger one is assigned {}. With an 8-byte T, a capacity of 512 stays and one of 513 does
// not.
template <typename T> void ReleaseIfLarge(std::vector<T>& items) {
    constexpr size_t kKeptBytes = 4096;
    if (items.capacity() * sizeof(T) > kKeptBytes)
        items = {};
    else
        items.clear();
}

} // namespace

AnswerStatus AnswerReader::Read(std::string_view body) {
    m_repaired = false;
    AnswerStatus status = ReadPasses(body);
    if (status == AnswerStatus::NotJson) {
        // Only a text that failed is looked through for lone halves: a valid one has none.
        if (const std::optional<std::string> marked = MarkLoneSurrogates(body)) {
            // Moved aside because the retry's ResetPass clears m_syntaxError.
            std::string error = std::move(m_syntaxError);
            m_repaired = true;
            status = ReadPasses(*marked);
            if (status == AnswerStatus::NotJson) {
                // The marked text failed too, so nothing counts as repaired.
                m_repaired = false;
                m_syntaxError = std::move(error); // worded for the text as it came
            }
        }
    }
    // What a deep or long answer needed goes back; a small one's is kept for the next event of a stream.
    ReleaseIfLarge(m_sizes);
    ReleaseIfLarge(m_memberStarts);
    ReleaseIfLarge(m_frames);
    return status;
}

// The second pass runs only after a first pass that read the whole answer and in which a capture
// or the reader asked for it; the second pass's status is the one returned.
AnswerStatus AnswerReader::ReadPasses(std::string_view body) {
    m_secondPass = false;
    AnswerStatus status = Pass(body);
    if (status == AnswerStatus::Read && m_secondPassWanted) {
        m_secondPass = true;
        status = Pass(body);
    }
    return status;
}

// Called at the start of every pass, and again before nlohmann reparses, so each pass sees the
// answer from nothing; m_nextSize goes back to 0 so the second pass's captures take m_sizes in the
// order the first pass recorded them.
void AnswerReader::ResetPass() {
    Reset();
    // What the first pass learns is for the second.
    if (!m_secondPass) {
        m_sizes.clear();
        m_secondPassWanted = false;
    }
    m_depth = 0;
    m_inMember = false;
    m_tooDeep = false;
    m_frames.clear();
    m_rootKind = JsonKind::Null;
    m_syntaxError.clear();
    m_target = nullptr;
    m_levels.clear();
    m_memberStarts.clear();
    m_nextSize = 0;
}

AnswerStatus AnswerReader::Pass(std::string_view body) {
    ResetPass();
    Events events(*this);
    // FastJsonSax may have delivered some events before giving up, hence the second ResetPass,
    // which also calls the reader's Reset.
    if (!FastJsonSax(body, events)) {
        // Not sure of it: nlohmann decides, from the start, and words the syntax error.
        ResetPass();
        if (!nlohmann::json::sax_parse(body, &events))
            return AnswerStatus::NotJson;
    }
    // TooDeep is given only for a text whose syntax held to the end, since Open keeps the parse
    // going past the limit.
    return m_tooDeep ? AnswerStatus::TooDeep : AnswerStatus::Read;
}

// BeginValue has already raised a frame's count for the current element, so count - 1 is its
// index. For {"a":[1,{"b":2}]}, at the 2 the frames are the outer object with key a, the array
// with count 2 and the inner object with key b, so At({"a", 1, "b"}) is true.
bool AnswerReader::At(std::initializer_list<PathStep> path) const {
    if (path.size() != m_frames.size())
        return false;
    const PathStep* step = path.begin();
    for (const Frame& frame : m_frames) {
        if (frame.array ? !step->MatchesIndex(frame.count - 1) : !step->MatchesName(frame.key))
            return false;
        ++step;
    }
    return true;
}

// Forget comes first, so a string or a null leaves only its own text, and a repeated member
// replaces the previous capture.
void AnswerReader::Capture(std::string& target) {
    Forget(target);
    switch (m_kind) {
    case JsonKind::String:
        target = std::move(*m_string);
        if (m_repaired)
            SettleSurrogates(target, m_keepSplitHalves);
        return;
    case JsonKind::Null:
        return;
    case JsonKind::Boolean:
    case JsonKind::Number:
        // A scalar is written at once and m_target is cleared again, so the events that follow are
        // not captured.
        m_target = &target;
        m_counting = false;
        PutScalar();
        m_target = nullptr;
        return;
    // Capture runs here inside the Open of this value, before the depth rises. Open then sees
    // m_target set and writes the "{" or "[", and the following events write the rest until the
    // value closes. In the first pass the target stays empty: only its length and the most member
    // starts held at once are counted.
    case JsonKind::Object:
    case JsonKind::Array:
        m_target = &target;
        m_counting = !m_secondPass;
        m_count = 0;
        m_liveMembers = 0;
        m_peakMembers = 0;
        if (m_secondPass && m_nextSize < m_sizes.size()) {
            const CaptureSize& size = m_sizes[m_nextSize++];
            target.reserve(size.length);
            m_memberStarts.reserve(size.members);
        }
        return;
    }
}

// Values deeper than kWatchedDepth get no frame, no element count and no OnValue; the outermost
// value's kind is still kept for RootKind.
void AnswerReader::BeginValue(JsonKind kind) {
    m_kind = kind;
    if (m_depth == 0)
        m_rootKind = kind;
    if (m_depth > kWatchedDepth)
        return;
    if (!m_frames.empty() && m_frames.back().array)
        ++m_frames.back().count;
    // Key sets m_inMember only at depth 1, so OnValue sees just the values inside the listed
    // members, never the outermost object itself.
    if (m_depth > 0 && m_inMember)
        OnValue(kind);
}

void AnswerReader::Scalar(JsonKind kind) {
    if (m_tooDeep)
        return;
    m_kind = kind;
    if (m_target == nullptr) {
        BeginValue(kind);
        return;
    }
    // Each element of a captured array needs its separator here; in an object, Key has already
    // written it.
    if (!m_levels.back().object)
        NextItem();
    if (kind == JsonKind::String)
        PutString(*m_string);
    else
        PutScalar();
}

void AnswerReader::Open(JsonKind kind) {
    // Opening a 513th nested object or array marks the answer too deep; from then on only m_depth
    // moves, so Close stays balanced.
    if (m_tooDeep || m_depth >= kMaxAnswerDepth) {
        // The answer will be refused whatever follows; only the syntax still matters.
        m_tooDeep = true;
        m_target = nullptr;
        m_levels.clear();
        m_memberStarts = {};
        ++m_depth;
        return;
    }
    const bool object = kind == JsonKind::Object;
    // BeginValue may call OnValue, whose Capture sets m_target before the check below.
    if (m_target == nullptr)
        BeginValue(kind);
    else if (!m_levels.back().object)
        NextItem();
    ++m_depth;
    if (m_target == nullptr) {
        // Close pops with the same bound after lowering m_depth.
        if (m_depth <= kWatchedDepth)
            m_frames.push_back({kind == JsonKind::Array, 0, {}});
        return;
    }
    // In the first pass firstMember counts live member starts instead of indexing m_memberStarts,
    // which stays empty.
    m_levels.push_back({object, true, m_counting ? m_liveMembers : m_memberStarts.size()});
    Put(object ? "{" : "[");
}

void AnswerReader::Close(JsonKind kind) {
    --m_depth;
    if (m_tooDeep)
        return;
    if (m_target == nullptr) {
        if (m_depth < kWatchedDepth)
            m_frames.pop_back();
        // The container's own frame is gone by now, so At gives the path where the container sat.
        if (m_depth > 0 && m_depth <= kWatchedDepth && m_inMember)
            OnEnd(kind);
        return;
    }
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.object) {
        // The inner object's members stop counting as held, so m_peakMembers ends as the most
        // starts held at once, which is what the second pass reserves.
        if (m_counting) {
            m_liveMembers = level.firstMember;
        } else {
            // Repeats are settled before the "}" is written, and the object's starts are then
            // dropped, so the enclosing object's starts are again at the end.
            DropRepeatedMembers(level.firstMember);
            m_memberStarts.resize(level.firstMember);
        }
    }
    Put(level.object ? "}" : "]");
    if (m_levels.empty())
        EndCapture();
}

void AnswerReader::Key(std::string& key) {
    if (m_tooDeep)
        return;
    if (m_target == nullptr) {
        // Only the outermost object's keys decide whether the values below it are watched.
        if (m_depth == 1)
            m_inMember = std::find(m_members.begin(), m_members.end(), key) != m_members.end();
        if (m_depth <= kWatchedDepth)
            m_frames.back().key = std::move(key);
        return;
    }
    // The "," goes first, so a member start is the offset of its name's opening quote, as
    // DropRepeatedMembers expects.
    NextItem();
    if (m_counting) {
        m_peakMembers = std::max(m_peakMembers, ++m_liveMembers);
    } else {
        m_memberStarts.push_back(m_target->size());
    }
    PutString(key);
    Put(":");
}

// The "," before every element or member of a captured value but the first.
void AnswerReader::NextItem() {
    Level& level = m_levels.back();
    if (!level.empty)
        Put(",");
    level.empty = false;
}

void AnswerReader::Put(std::string_view text) {
    if (m_counting)
        m_count += text.size();
    else
        m_target->append(text);
}

// The count uses JsonStringSize where the second pass appends with AppendJsonString; the reserved
// size is right only while the two agree.
void AnswerReader::PutString(std::string_view text) {
    if (m_counting)
        m_count += JsonStringSize(text);
    else
        AppendJsonString(*m_target, text);
}

// The text nlohmann's dump() gives for the current scalar.
void AnswerReader::PutScalar() {
    if (m_kind == JsonKind::Null) {
        Put("null");
        return;
    }
    if (m_kind == JsonKind::Boolean) {
        Put(m_boolean ? "true" : "false");
        return;
    }
    // 64 bytes hold any 64-bit integer and the shortest form of any double.
    char buffer[64];
    char* end = buffer;
    switch (m_numberForm) {
    case NumberForm::Integer:
        end = std::to_chars(buffer, buffer + sizeof buffer, m_integer).ptr;
        break;
    case NumberForm::Unsigned:
        end = std::to_chars(buffer, buffer + sizeof buffer, m_unsigned).ptr;
        break;
    case NumberForm::Float:
        // The shortest text that reads back as the same double, as dump() writes it.
        end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, m_float);
        break;
    }
    Put(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void AnswerReader::EndCapture() {
    if (m_counting) {
        // The first pass only measured, so it records the size and asks for the second pass, in
        // which this capture writes its text.
        m_sizes.push_back({m_count, m_peakMembers});
        m_secondPassWanted = true;
    } else if (m_repaired) {
        // The markers are settled only once the whole value is written, and halves at its edges
        // are not kept.
        SettleSurrogates(*m_target);
    }
    m_target = nullptr;
}

// A parsed document keeps the last of the members that share a name, and so does the text, in the
// answer's order. Sorting the members' starts by name finds the repeats without a table of names.
void AnswerReader::DropRepeatedMembers(size_t firstMember) {
    // For {"a":1,"b":2,"a":3}, written up to just before the "}", the starts are 1, 7 and 13.
    // Sorting by name gives 1, 13, 7, so start 1 is marked, and copying back in position order
    // leaves {"b":2,"a":3}.
    const auto first = m_memberStarts.begin() + static_cast<std::ptrdiff_t>(firstMember);
    const auto last = m_memberStarts.end();
    if (last - first < 2)
        return;
    std::string& text = *m_target;
    // The name as written, escapes and all: two names are equal exactly when their texts are.
    const auto name = [&text](size_t start) {
        start &= ~kDropped;
        // An escape's two characters are stepped over together, so an escaped quote does not end
        // the name.
        size_t end = start + 1;
        while (text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        return std::string_view(text).substr(start + 1, end - start - 1);
    };
    std::sort(first, last, [&](size_t a, size_t b) {
        const std::string_view nameA = name(a);
        const std::string_view nameB = name(b);
        // Equal names stay in position order, so within a run of equal names every one but the
        // last is marked.
        return nameA != nameB ? nameA < nameB : a < b;
    });
    bool repeated = false;
    for (auto it = first; it + 1 != last; ++it) {
        if (name(*it) == name(*(it + 1))) {
            *it |= kDropped;
            repeated = true;
        }
    }
    if (!repeated)
        return;
    std::sort(first, last, [](size_t a, size_t b) { return (a & ~kDropped) < (b & ~kDropped); });
    size_t write = *first & ~kDropped;
    bool kept = false;
    for (auto it = first; it != last; ++it) {
        const size_t begin = *it & ~kDropped;
        // One before the next member's start is where its "," sits; the last member runs to the
        // end, because the "}" is not yet written.
        const size_t end = it + 1 != last ? (*(it + 1) & ~kDropped) - 1 : text.size(); // without the ","
        if ((*it & kDropped) != 0)
            continue;
        if (kept)
            text[write++] = ',';
        kept = true;
        // Only dropped members and commas are skipped, so write never passes begin and memmove
        // shifts the text left over itself.
        std::memmove(text.data() + write, text.data() + begin, end - begin);
        write += end - begin;
    }
    text.resize(write);
}

namespace {

// A marker is the 4-byte UTF-8 form of U+10F800 + offset: F4 8F, then the offset's 11 bits.
constexpr uint32_t kHighHalves = 0x400; // offsets below are high halves (U+D800 to U+DBFF)

void AppendMarker(std::string& out, uint32_t half) {
    const uint32_t offset = half - 0xD800;
    out += '\xF4';
    out += '\x8F';
    out += static_cast<char>(0xA0 | (offset >> 6));
    out += static_cast<char>(0x80 | (offset & 0x3F));
}

// The offset of the marker at `at`, or -1.
int MarkerAt(std::string_view text, size_t at) {
    // The third byte must be 101xxxxx, so other code points that begin F4 8F are not taken for
    // markers.
    if (at + 4 > text.size() || text[at] != '\xF4' || text[at + 1] != '\x8F')
        return -1;
    const auto third = static_cast<unsigned char>(text[at + 2]);
    const auto fourth = static_cast<unsigned char>(text[at + 3]);
    if ((third & 0xE0) != 0xA0 || (fourth & 0xC0) != 0x80)
        return -1;
    return static_cast<int>(((third & 0x1F) << 6) | (fourth & 0x3F));
}

bool IsHigh(int offset) {
    return offset >= 0 && static_cast<uint32_t>(offset) < kHighHalves;
}
bool IsLow(int offset) {
    return offset >= 0 && static_cast<uint32_t>(offset) >= kHighHalves;
}

// The four hex digits of a \u escape at `at` (the backslash), or -1.
int32_t EscapedUnit(std::string_view json, size_t at) {
    // All four characters must be hex digits, as from_chars has to stop exactly at the sixth
    // character.
    if (at + 6 > json.size() || json[at + 1] != 'u')
        return -1;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(json.data() + at + 2, json.data() + at + 6, value, 16);
    return error == std::errc() && end == json.data() + at + 6 ? static_cast<int32_t>(value) : -1;
}

bool IsHighUnit(int32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowUnit(int32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// With a high offset h and a low offset l, the code point is 0x10000 + (h << 10 | l - 0x400); the
// offsets 0x3D and 0x600 give U+1F600.
void AppendPair(std::string& out, int high, int low) {
    AppendUtf8(out,
               0x10000 + ((static_cast<char32_t>(high) << 10) | (static_cast<char32_t>(low) - kHighHalves)));
}

} // namespace

std::optional<std::string> MarkLoneSurrogates(std::string_view json) {
    std::optional<std::string> out;
    size_t copied = 0; // of json, into out
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Outside a string only a quote matters, so the text is scanned as plain bytes.
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        const int32_t unit = EscapedUnit(json, i);
        if (IsHighUnit(unit) && IsLowUnit(EscapedUnit(json, i + 6))) {
            i += 11; // a whole pair
            continue;
        }
        if (!IsHighUnit(unit) && !IsLowUnit(unit)) {
            ++i; // any other escape: the escaped character is no quote or backslash of its own
            continue;
        }
        // The copy is made only at the first lone half, so a text without one gives nullopt and
        // Read does not retry.
        if (!out) {
            out.emplace();
            out->reserve(json.size());
        }
        // Everything up to the backslash is copied, then the escape's six characters become the
        // four-byte marker.
        out->append(json.substr(copied, i - copied));
        AppendMarker(*out, static_cast<uint32_t>(unit));
        i += 5;
        copied = i + 1;
    }
    if (out)
        out->append(json.substr(copied));
    return out;
}

void SettleSurrogates(std::string& text, bool keepEdgeHalves) {
    // Every form is shorter than the markers it replaces, so the text is rewritten in place.
    size_t write = 0;
    for (size_t read = 0; read < text.size();) {
        const int offset = MarkerAt(text, read);
        if (offset < 0) {
            text[write++] = text[read++];
            continue;
        }
        // Edges are judged by the position in the text as it was, not by where writing has got to.
        const bool atStart = read == 0;
        const bool atEnd = read + 4 == text.size();
        std::string settled;
        if (IsHigh(offset) && IsLow(MarkerAt(text, read + 4))) {
            AppendPair(settled, offset, MarkerAt(text, read + 4));
            read += 8;
        } else if (keepEdgeHalves && ((IsHigh(offset) && atEnd) || (IsLow(offset) && atStart))) {
            settled = text.substr(read, 4);
            read += 4;
        } else {
            settled = kReplacementCharacter;
            read += 4;
        }
        // settled is never longer than what was read, so it overwrites only bytes already
        // consumed.
        text.replace(write, settled.size(), settled);
        write += settled.size();
    }
    text.resize(write);
}

bool StartsWithLowHalf(std::string_view text) {
    return IsLow(MarkerAt(text, 0));
}

bool EndsWithHighHalf(std::string_view text) {
    return text.size() >= 4 && IsHigh(MarkerAt(text, text.size() - 4));
}

void JoinSplitHalves(std::string& out, std::string_view high, std::string_view next) {
    const int highOffset = MarkerAt(high, 0);
    const int lowOffset = MarkerAt(next, 0);
    // When next does not start with a low half, the held half becomes U+FFFD and next is appended
    // whole.
    if (IsHigh(highOffset) && IsLow(lowOffset)) {
        AppendPair(out, highOffset, lowOffset);
        next.remove_prefix(4);
    } else {
        out += kReplacementCharacter;
    }
    out += next;
}

void AppendStreamPiece(std::string& out, std::string& held, std::string_view piece, bool repaired) {
    // An empty piece leaves a held half waiting for the next piece.
    if (piece.empty())
        return;
    if (!held.empty()) {
        // A piece that is not repaired has no low half to offer, so JoinSplitHalves gets an empty
        // next and writes U+FFFD.
        const size_t low = repaired && StartsWithLowHalf(piece) ? 4 : 0;
        JoinSplitHalves(out, held, piece.substr(0, low));
        piece.remove_prefix(low);
        held.clear();
    } else if (repaired && StartsWithLowHalf(piece)) {
        out += kReplacementCharacter;
        piece.remove_prefix(4);
    }
    // A high half that ends the piece is held back, because its low half may open the next piece.
    if (repaired && EndsWithHighHalf(piece)) {
        held.assign(piece.substr(piece.size() - 4));
        piece.remove_suffix(4);
    }
    out += piece;
}

void FlushHeldHalf(std::string& out, std::string& held) {
    if (held.empty())
        return;
    out += kReplacementCharacter; // its low half never came
    // Forget lets go of the held text's buffer.
    Forget(held);
}

// "12" and "30" give "42"; an empty, signed, fractional or overflowing part gives an empty result.
std::string SumOfCounts(std::string_view a, std::string_view b) {
    uint64_t x = 0, y = 0;
    const auto whole = [](std::string_view text, uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size();
    };
    if (!whole(a, x) || !whole(b, y) || x > UINT64_MAX - y)
        return {};
    return std::to_string(x + y);
}

void ReadObjectAnswer(std::string_view body, AnswerReader& reader) {
    // The status is checked before RootKind, which only holds after a Read that succeeded.
    switch (reader.Read(body)) {
    case AnswerStatus::NotJson:
        throw Error(reader.SyntaxError());
    case AnswerStatus::TooDeep:
        throw Error(std::string(kAnswerTooDeep));
    case AnswerStatus::Read:
        break;
    }
    if (reader.RootKind() != JsonKind::Object)
        throw Error("The answer is not a JSON object");
}

} // namespace askwell
