/*
 * Turns a POSIX locale name into a Windows language identifier and picks the messages locale from
 * the environment. LangIdFromLocaleName splits the name into language, territory and modifier and
 * normalises their case. It maps old language codes through kLanguageAliases and then searches
 * kLocaleLangIds. The search prefers the exact territory over any territory, and a listed modifier
 * over none. MessagesLocaleName feeds the environment to PickMessagesLocale, and UserUiLanguageId
 * chains it into LangIdFromLocaleName.
 */
#include "platform/locale_id.h"

#include "platform/text_util.h"

#include <cstdlib>
#include <utility>

namespace askwell {

namespace {

// One table row; an empty modifier marks the row used when the locale has no modifier or one that
// no row lists.
struct LocaleLangId {
    std::string_view language;
    std::string_view territory;
    std::string_view modifier;
    uint16_t langId;
};

// Windows LANGIDs. The first row of each language is its main country, used for a bare language
// and for regions that are not listed.
constexpr LocaleLangId kLocaleLangIds[] = {
    {"af", "ZA", "", 1078},
    {"am", "ET", "", 1118},
    {"ar", "SA", "", 1025},
    {"ar", "IQ", "", 2049},
    {"ar", "EG", "", 3073},
    {"ar", "LY", "", 4097},
    {"ar", "DZ", "", 5121},
    {"ar", "MA", "", 6145},
    {"ar", "TN", "", 7169},
    {"ar", "OM", "", 8193},
    {"ar", "YE", "", 9217},
    {"ar", "SY", "", 10241},
    {"ar", "JO", "", 11265},
    {"ar", "LB", "", 12289},
    {"ar", "KW", "", 13313},
    {"ar", "AE", "", 14337},
    {"ar", "BH", "", 15361},
    {"ar", "QA", "", 16385},
    {"az", "AZ", "", 1068},
    {"az", "AZ", "cyrillic", 2092},
    {"be", "BY", "", 1059},
    {"bg", "BG", "", 1026},
    {"bn", "IN", "", 1093},
    {"bn", "BD", "", 2117},
    {"bs", "BA", "", 5146},
    {"ca", "ES", "", 1027},
    {"ca", "ES", "valencia", 2051},
    {"cs", "CZ", "", 1029},
    {"cy", "GB", "", 1106},
    {"da", "DK", "", 1030},
    {"de", "DE", "", 1031},
    {"de", "CH", "", 2055},
    {"de", "AT", "", 3079},
    {"de", "LU", "", 4103},
    {"de", "LI", "", 5127},
    {"el", "GR", "", 1032},
    {"en", "US", "", 1033},
    {"en", "GB", "", 2057},
    {"en", "AU", "", 3081},
    {"en", "CA", "", 4105},
    {"en", "NZ", "", 5129},
    {"en", "IE", "", 6153},
    {"en", "ZA", "", 7177},
    {"en", "JM", "", 8201},
    {"en", "BZ", "", 10249},
    {"en", "TT", "", 11273},
    {"en", "ZW", "", 12297},
    {"en", "PH", "", 13321},
    {"en", "IN", "", 16393},
    {"en", "MY", "", 17417},
    {"en", "SG", "", 18441},
    {"es", "ES", "", 3082},
    {"es", "MX", "", 2058},
    {"es", "GT", "", 4106},
    {"es", "CR", "", 5130},
    {"es", "PA", "", 6154},
    {"es", "DO", "", 7178},
    {"es", "VE", "", 8202},
    {"es", "CO", "", 9226},
    {"es", "PE", "", 10250},
    {"es", "AR", "", 11274},
    {"es", "EC", "", 12298},
    {"es", "CL", "", 13322},
    {"es", "UY", "", 14346},
    {"es", "PY", "", 15370},
    {"es", "BO", "", 16394},
    {"es", "SV", "", 17418},
    {"es", "HN", "", 18442},
    {"es", "NI", "", 19466},
    {"es", "PR", "", 20490},
    {"es", "US", "", 21514},
    {"et", "EE", "", 1061},
    {"eu", "ES", "", 1069},
    {"fa", "IR", "", 1065},
    {"fi", "FI", "", 1035},
    {"fil", "PH", "", 1124},
    {"fo", "FO", "", 1080},
    {"fr", "FR", "", 1036},
    {"fr", "BE", "", 2060},
    {"fr", "CA", "", 3084},
    {"fr", "CH", "", 4108},
    {"fr", "LU", "", 5132},
    {"fr", "MC", "", 6156},
    {"ga", "IE", "", 2108},
    {"gl", "ES", "", 1110},
    {"gu", "IN", "", 1095},
    {"he", "IL", "", 1037},
    {"hi", "IN", "", 1081},
    {"hr", "HR", "", 1050},
    {"hr", "BA", "", 4122},
    {"hu", "HU", "", 1038},
    {"hy", "AM", "", 1067},
    {"id", "ID", "", 1057},
    {"is", "IS", "", 1039},
    {"it", "IT", "", 1040},
    {"it", "CH", "", 2064},
    {"ja", "JP", "", 1041},
    {"ka", "GE", "", 1079},
    {"kk", "KZ", "", 1087},
    {"km", "KH", "", 1107},
    {"kn", "IN", "", 1099},
    {"ko", "KR", "", 1042},
    {"ky", "KG", "", 1088},
    {"lb", "LU", "", 1134},
    {"lo", "LA", "", 1108},
    {"lt", "LT", "", 1063},
    {"lv", "LV", "", 1062},
    {"mk", "MK", "", 1071},
    {"ml", "IN", "", 1100},
    {"mn", "MN", "", 1104},
    {"mr", "IN", "", 1102},
    {"ms", "MY", "", 1086},
    {"ms", "BN", "", 2110},
    {"mt", "MT", "", 1082},
    {"nb", "NO", "", 1044},
    {"ne", "NP", "", 1121},
    {"nl", "NL", "", 1043},
    {"nl", "BE", "", 2067},
    {"nn", "NO", "", 2068},
    {"pa", "IN", "", 1094},
    {"pl", "PL", "", 1045},
    {"pt", "BR", "", 1046},
    {"pt", "PT", "", 2070},
    {"ro", "RO", "", 1048},
    {"ro", "MD", "", 2072},
    {"ru", "RU", "", 1049},
    {"ru", "MD", "", 2073},
    {"si", "LK", "", 1115},
    {"sk", "SK", "", 1051},
    {"sl", "SI", "", 1060},
    {"sq", "AL", "", 1052},
    // The C library writes Serbian in Cyrillic unless told "@latin".
    {"sr", "RS", "", 10266},
    {"sr", "RS", "latin", 9242},
    {"sv", "SE", "", 1053},
    {"sv", "FI", "", 2077},
    {"sw", "KE", "", 1089},
    {"ta", "IN", "", 1097},
    {"ta", "LK", "", 2121},
    {"te", "IN", "", 1098},
    {"th", "TH", "", 1054},
    {"tr", "TR", "", 1055},
    {"uk", "UA", "", 1058},
    {"ur", "PK", "", 1056},
    {"ur", "IN", "", 2080},
    // ... and Uzbek in Latin unless told "@cyrillic".
    {"uz", "UZ", "", 1091},
    {"uz", "UZ", "cyrillic", 2115},
    {"vi", "VN", "", 1066},
    {"zh", "CN", "", 2052},
    {"zh", "TW", "", 1028},
    {"zh", "HK", "", 3076},
    {"zh", "SG", "", 4100},
    {"zh", "MO", "", 5124},
};

// Older or alternative codes the C library still accepts, under the code the table uses.
constexpr std::pair<std::string_view, std::string_view> kLanguageAliases[] = {
    {"iw", "he"},
    {"in", "id"},
    {"no", "nb"},
    {"tl", "fil"},
};

// Treats a null pointer and an empty string alike.
const char* NonEmpty(const char* value) {
    return value && *value ? value : nullptr;
}

} // namespace

uint16_t LangIdFromLocaleName(std::string_view localeName) {
    std::string_view name = localeName;
    std::string modifier;
    // The modifier is cut off before the codeset because it comes after it. In "de_AT.UTF-8@euro"
    // this split leaves "de_AT.UTF-8" with modifier "euro", and the dot split below then leaves
    // "de_AT".
    if (const size_t at = name.find('@'); at != std::string_view::npos) {
        modifier = AsciiLower(name.substr(at + 1));
        name = name.substr(0, at);
    }
    if (const size_t dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    // Language tags with a hyphen ("de-AT") are accepted as well.
    const size_t sep = name.find_first_of("_-");
    // With no separator, substr(0, npos) takes the whole name as the language and the territory
    // stays empty. Lowering the language and raising the territory match the table's spelling, so
    // "DE_at" finds the "de", "AT" row.
    std::string language = AsciiLower(name.substr(0, sep));
    const std::string territory = sep == std::string_view::npos ? "" : AsciiUpper(name.substr(sep + 1));

    // An empty language also covers names such as "_AT" or ".UTF-8".
    if (language.empty() || language == "c" || language == "posix")
        return kLangIdEnglishUs;
    // Aliases are replaced before any lookup, so "iw_IL" is searched as "he".
    for (const auto& [alias, code] : kLanguageAliases)
        if (language == alias)
            language = code;

    // Returns the first matching row in table order, so with anyTerritory this is the language's
    // first row. No row holds 0, so 0 can mean no match.
    auto find = [&](bool anyTerritory, std::string_view wantedModifier) -> uint16_t {
        for (const auto& row : kLocaleLangIds)
            if (row.language == language && (anyTerritory || row.territory == territory) &&
                row.modifier == wantedModifier)
                return row.langId;
        return 0;
    };
    // The order of tries is exact territory with the modifier, exact territory without it, any
    // territory with the modifier, then any territory without it. For example, "sr_ME@latin"
    // misses both exact tries and then gets the "latin" row, 9242; "de_BE@euro" falls through to
    // the first "de" row, 1031.
    for (const bool anyTerritory : {false, true}) {
        if (!modifier.empty())
            if (const uint16_t id = find(anyTerritory, modifier))
                return id;
        if (const uint16_t id = find(anyTerritory, ""))
            return id;
    }
    return 0;
}

// The chosen value is copied into the returned string, so later changes to the environment do not
// affect it.
std::string PickMessagesLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang})
        if (NonEmpty(value))
            return value;
    return {};
}

std::string MessagesLocaleName() {
    // getenv gives null for an unset variable, which PickMessagesLocale skips like an empty one.
    return PickMessagesLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

uint16_t UserUiLanguageId() {
    // With none of the three variables set, the name is empty and the result is English (United
    // States).
    return LangIdFromLocaleName(MessagesLocaleName());
}

} // namespace askwell
