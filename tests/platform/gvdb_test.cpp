#include "platform/gvdb.h"

#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace askwell {
namespace {

// A user database as dconf wrote it after three `gsettings set` calls on GNOME's interface schema.
std::string UserDatabase() {
    return ReadFileBytes(std::filesystem::path(ASKWELL_TEST_DATA) / "dconf" / "user");
}

TEST(Gvdb, ReadsTheStringsDconfWrote) {
    const std::string database = UserDatabase();
    const struct {
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"/org/gnome/desktop/interface/color-scheme", "prefer-dark"},
        {"/org/gnome/desktop/interface/gtk-theme", "Adwaita-dark"},
        {"/org/gnome/desktop/interface/font-name", "Cantarell 12"},
        {"/org/gnome/desktop/interface/cursor-size", std::nullopt}, // not set
        {"/org/gnome/desktop/interface/", std::nullopt},            // a folder, no value
        {"org/gnome/desktop/interface/gtk-theme", std::nullopt},    // keys are whole paths
        {"/org/gnome/desktop/interface/gtk-them", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GvdbString(database, c.key), c.expected);
    }
}

// Every cut of the file gives the right string or none; damage of other kinds is the fuzz target's.
TEST(Gvdb, DamagedDatabasesGiveNothingOrTheTruth) {
    const std::string database = UserDatabase();
    const std::string key = "/org/gnome/desktop/interface/color-scheme";
    for (size_t size = 0; size < database.size(); ++size) {
        const std::optional<std::string> value = GvdbString(database.substr(0, size), key);
        EXPECT_TRUE(!value || *value == "prefer-dark") << size;
    }
    std::string otherSignature = database;
    otherSignature[0] = 'g';
    EXPECT_EQ(GvdbString(otherSignature, key), std::nullopt);
}

} // namespace
} // namespace askwell
