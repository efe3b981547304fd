/*
 * Checks two locale helpers against tables of cases: the number LangIdFromLocaleName gives each
 * locale name, and which of three environment values PickMessagesLocale chooses.
 */
#include "platform/locale_id.h"

#include <gtest/gtest.h>

namespace askwell {
namespace {

// The rows expect the codeset after a dot to be ignored, letter case and a hyphen to be forgiven,
// an unlisted region to fall back to its language's number, C, POSIX and the empty name to give
// the en_US number, and an unknown language to give 0.
TEST(LocaleId, LangIdFromLocaleName) {
    const struct {
        const char* locale;
        uint16_t langId;
    } cases[] = {
        {"de_DE.UTF-8", 1031},
        {"de_AT", 3079},
        {"de_CH.utf8", 2055},
        {"de_DE@euro", 1031},
        {"de_DE.ISO-8859-15@euro", 1031},
        {"en_US.UTF-8", 1033},
        {"en_GB", 2057},
        {"en_IN", 16393},
        {"fr_FR", 1036},
        {"fr_CA.UTF-8", 3084},
        {"fr_BE", 2060},
        {"es_ES", 3082},
        {"es_MX", 2058},
        {"es_AR", 11274},
        {"tr_TR.UTF-8", 1055},
        {"pt_BR", 1046},
        {"pt_PT", 2070},
        {"zh_CN.GB18030", 2052},
        {"zh_TW.Big5", 1028},
        {"zh_HK", 3076},
        {"ja_JP.eucJP", 1041},
        {"ko_KR", 1042},
        {"it_IT", 1040},
        {"nl_NL", 1043},
        {"ru_RU.KOI8-R", 1049},
        {"pl_PL", 1045},
        {"uk_UA", 1058},
        {"ar_EG", 3073},
        {"sv_FI", 2077},
        // a bare language or an unlisted region: the language's main country
        {"de", 1031},
        {"es", 3082},
        {"zh.UTF-8", 2052},
        {"de_BE", 1031},
        {"en_XX", 1033},
        // letter case and the hyphenated tag form
        {"DE_at", 3079},
        {"pt-BR", 1046},
        // modifiers that choose a script or variant
        {"sr_RS", 10266},
        {"sr_RS@latin", 9242},
        {"sr_ME@latin", 9242},
        {"uz_UZ@cyrillic", 2115},
        {"ca_ES@valencia", 2051},
        {"ca_ES@euro", 1027},
        // codes the C library still accepts
        {"iw_IL", 1037},
        {"no_NO", 1044},
        {"nn_NO", 2068},
        {"tl_PH", 1124},
        // the C locale shows English
        {"C", 1033},
        {"POSIX", 1033},
        {"C.UTF-8", 1033},
        {"", 1033},
        // languages the table does not know
        {"xx_YY", 0},
        {"eo", 0},
    };
    for (const auto& c : cases) {
        // The trace names the failing locale, since one test runs every row.
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langId);
    }
}

// Each row expects the first of lcAll, lcMessages and lang that is neither null nor empty, and an
// empty result when none is set.
TEST(LocaleId, MessagesLocalePrecedence) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_DE", "fr_FR", "it_IT", "de_DE"},
        {"", "fr_FR", "it_IT", "fr_FR"},
        {nullptr, "", "it_IT", "it_IT"},
        {nullptr, nullptr, nullptr, ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // The expected result labels each row, so the two rows expecting an empty result share a
        // label.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(PickMessagesLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

} // namespace
} // namespace askwell
