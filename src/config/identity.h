#pragma once

#include <filesystem>
#include <string>

namespace askwell {

// The version information of an executable; a string it lacks stays empty.
struct TEXEVersionData {
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTrademarks;
    std::string OriginalFileName;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;
    std::string PrivateBuild;
    std::string SpecialBuild;
};

// Executables here carry no version resource, so the identity of this build is compiled in and
// returned for any fileName that exists. Throws askwell::Error with the system's reason when
// fileName cannot be examined (missing, say).
TEXEVersionData GetEXEVersionData(const std::filesystem::path& fileName);

// Company and product name, and what is made from them, fixed for the whole run.
struct ProductIdentity {
    std::string companyName;
    std::string productName;
    std::string windowTitle; // "ORVANTE - Askwell"
    std::string versionText; // major.minor of the numeric file version: "5.3"
};

// A company or product name missing from the version data is taken from the compiled-in identity,
// since the window title and the per-user data folder need both.
ProductIdentity MakeProductIdentity(const TEXEVersionData& data, int versionMajor, int versionMinor);

// The identity of the running program from its executable's version data; when that cannot be read
// the compiled-in names are used, so this never fails. The numeric version is always the built one.
ProductIdentity ReadProductIdentity(const std::filesystem::path& executable);

} // namespace askwell
