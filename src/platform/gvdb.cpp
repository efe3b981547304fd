/*
 * Looks up one string value in a little-endian GVariant database held in memory. GvdbString checks
 * the signature, and RootItems walks the root hash table's items through LittleEndianBytes, whose
 * reads return nullopt instead of leaving the buffer. FullKey joins each item's key from its chain
 * of parents, and VariantString unwraps a string variant. Every offset taken from the file is
 * checked before use.
 */
#include "platform/gvdb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace askwell {

namespace {

// Header: the signature, version, options, then the root table's start and end offsets.
constexpr std::string_view kSignature = "GVariant";
constexpr size_t kHeaderSize = 24;
// Hash items: hash, parent, key start (32 bits each), key size (16), type, padding, value pointer.
constexpr size_t kItemSize = 24;
constexpr uint32_t kNoParent = 0xFFFFFFFF;
constexpr uint32_t kBloomCountMask = (1u << 27) - 1;

class LittleEndianBytes {
public:
    explicit LittleEndianBytes(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<uint32_t> U32(uint64_t offset) const {
        // The bounds test is written as two tests so that offset + 4 cannot overflow; the value is
        // built starting from its highest byte.
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4)
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[offset + static_cast<size_t>(i)]);
        return value;
    }
    std::optional<uint16_t> U16(uint64_t offset) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 2)
            return std::nullopt;
        return static_cast<uint16_t>(static_cast<unsigned char>(m_bytes[offset]) |
                                     static_cast<unsigned char>(m_bytes[offset + 1]) << 8);
    }
    std::optional<std::string_view> Range(uint64_t start, uint64_t end) const {
        if (start > end || end > m_bytes.size())
            return std::nullopt;
        return m_bytes.substr(start, end - start);
    }

private:
    std::string_view m_bytes;
};

struct Item {
    uint32_t parent = kNoParent;
    std::string_view name; // this item's part of the key
    char type = 0;
    uint32_t valueStart = 0;
    uint32_t valueEnd = 0;
};

// The items of the root hash table; empty when the table is out of bounds.
std::vector<Item> RootItems(const LittleEndianBytes& file, size_t fileSize) {
    const std::optional<uint32_t> start = file.U32(16);
    const std::optional<uint32_t> end = file.U32(20);
    // The table's bounds sit at header offsets 16 and 20, which lie within the file because
    // GvdbString has already checked that it holds a whole header.
    if (!start || !end || *start > *end || *end > fileSize)
        return {};
    const std::optional<uint32_t> bloomWords = file.U32(*start);
    const std::optional<uint32_t> buckets = file.U32(uint64_t{*start} + 4);
    if (!bloomWords || !buckets)
        return {};
    // The items follow two count words, the bloom filter and the buckets, at 4 bytes each; only
    // the low 27 bits of the first word count bloom words. Example: start 100, 2 bloom words and 3
    // buckets give 100 + 8 + 8 + 12 = 128.
    const uint64_t itemsStart = uint64_t{*start} + 8 + 4 * uint64_t{*bloomWords & kBloomCountMask} + 4 * uint64_t{*buckets};
    if (itemsStart > *end)
        return {};
    std::vector<Item> items;
    // Each item taken lies wholly before end, which lies within the file, so the reads
    // dereferenced below are in bounds; trailing bytes shorter than an item are ignored.
    for (uint64_t at = itemsStart; *end - at >= kItemSize; at += kItemSize) {
        Item item;
        const std::optional<uint32_t> keyStart = file.U32(at + 8);
        const std::optional<uint16_t> keySize = file.U16(at + 12);
        const std::optional<std::string_view> name =
            keyStart && keySize ? file.Range(*keyStart, uint64_t{*keyStart} + *keySize) : std::nullopt;
        // One key outside the file makes the whole table count as empty.
        if (!name)
            return {};
        item.parent = *file.U32(at + 4);
        item.name = *name;
        item.type = file.Range(at + 14, at + 15)->front();
        item.valueStart = *file.U32(at + 16);
        item.valueEnd = *file.U32(at + 20);
        items.push_back(item);
    }
    return items;
}

// The item's whole key, its ancestors' parts first; nullopt for a broken or circular chain.
std::optional<std::string> FullKey(const std::vector<Item>& items, size_t index) {
    std::vector<std::string_view> parts;
    for (uint32_t at = static_cast<uint32_t>(index); at != kNoParent; at = items[at].parent) {
        // A chain longer than the number of items must revisit one, so it is circular.
        if (at >= items.size() || parts.size() > items.size())
            return std::nullopt;
        parts.push_back(items[at].name);
    }
    std::string key;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        key += *part;
    return key;
}

// A serialised variant is its value's bytes, a zero byte, then the value's type; a string value
// ends with its own zero byte.
std::optional<std::string> VariantString(std::string_view variant) {
    // Example: the bytes "hi", a zero, a zero, then "s". The last zero is the separator, and the
    // text is "hi" plus its own zero, which is dropped.
    const size_t separator = variant.rfind('\0');
    if (separator == std::string_view::npos || variant.substr(separator + 1) != "s")
        return std::nullopt;
    std::string_view text = variant.substr(0, separator);
    if (text.empty() || text.back() != '\0')
        return std::nullopt;
    text.remove_suffix(1);
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(text);
}

} // namespace

std::optional<std::string> GvdbString(std::string_view database, std::string_view key) {
    if (database.size() < kHeaderSize || database.substr(0, kSignature.size()) != kSignature)
        return std::nullopt;
    const LittleEndianBytes file(database);
    const std::vector<Item> items = RootItems(file, database.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Only items of type 'v' hold a value; the first whose full key matches decides, even when
        // its value is no string.
        if (items[i].type != 'v' || FullKey(items, i) != key)
            continue;
        const std::optional<std::string_view> variant = file.Range(items[i].valueStart, items[i].valueEnd);
        return variant ? VariantString(*variant) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace askwell
