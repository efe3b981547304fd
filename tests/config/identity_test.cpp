#include "config/identity.h"
#include "config/version_info.h"
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace askwell {
namespace {

const std::filesystem::path kMissing = "/nonexistent-askwell-folder/askwell";

TEST(Identity, VersionDataOfAnExistingFileIsTheBuiltIdentity) {
    const TEXEVersionData data = GetEXEVersionData("/proc/self/exe");
    EXPECT_EQ(data.CompanyName, "ORVANTE");
    EXPECT_EQ(data.ProductName, "Askwell");
    EXPECT_EQ(data.FileVersion, "5.3.0.0");
    EXPECT_EQ(data.ProductVersion, "5.3.0.0");
    EXPECT_EQ(data.OriginalFileName, "askwell");
    EXPECT_EQ(data.FileDescription, ASKWELL_FILE_DESCRIPTION);
    EXPECT_FALSE(data.FileDescription.empty());
    EXPECT_EQ(data.SpecialBuild, "");
}

TEST(Identity, VersionDataOfMissingFileFailsWithTheSystemReason) {
    try {
        GetEXEVersionData(kMissing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(kMissing.string()), std::string::npos) << e.what();
    }
}

TEST(Identity, ProductIdentityFromVersionDataWithCompiledInFallback) {
    struct Case {
        const char* company;
        const char* product;
        const char* title;
    } cases[] = {
        {"ACME", "Tool", "ACME - Tool"},
        {"", "Tool", "ORVANTE - Tool"},
        {"ACME", "", "ACME - Askwell"},
        {"", "", "ORVANTE - Askwell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TEXEVersionData data;
        data.CompanyName = c.company;
        data.ProductName = c.product;
        const ProductIdentity identity = MakeProductIdentity(data, 12, 0);
        EXPECT_EQ(identity.windowTitle, c.title);
        EXPECT_EQ(identity.companyName + " - " + identity.productName, c.title);
        EXPECT_EQ(identity.versionText, "12.0");
    }
}

TEST(Identity, RunningProgramIdentityEvenWithoutVersionData) {
    for (const std::filesystem::path& exe : {std::filesystem::path("/proc/self/exe"), kMissing}) {
        SCOPED_TRACE(exe.string());
        const ProductIdentity identity = ReadProductIdentity(exe);
        EXPECT_EQ(identity.companyName, "ORVANTE");
        EXPECT_EQ(identity.productName, "Askwell");
        EXPECT_EQ(identity.windowTitle, "ORVANTE - Askwell");
        EXPECT_EQ(identity.versionText, "5.3");
    }
}

} // namespace
} // namespace askwell
