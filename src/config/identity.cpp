/*
 * Builds the running program's identity. GetEXEVersionData checks only that the executable can be
 * examined, then returns the compiled-in names and version. MakeProductIdentity fills any empty
 * name from the compiled-in ones and derives the window title and the version text.
 * ReadProductIdentity chains the two and swallows the read error, so an identity is produced even
 * when the executable cannot be examined.
 */
#include "identity.h"

#include "config/version_info.h"
#include "platform/error.h"
#include "platform/file_util.h"

#include <system_error>

namespace askwell {

TEXEVersionData GetEXEVersionData(const std::filesystem::path& fileName) {
    // Only whether the file can be examined matters; the reason names the system's error.
    std::error_code error;
    // The status itself is discarded; only the error code set by the non-throwing overload is
    // used.
    static_cast<void>(std::filesystem::status(fileName, error));
    if (error)
        throw Error("Cannot read the version information of \"" + PathToUtf8(fileName) +
                    "\": " + error.message());
    TEXEVersionData data;
    data.CompanyName = ASKWELL_COMPANY_NAME;
    data.FileDescription = ASKWELL_FILE_DESCRIPTION;
    data.FileVersion = ASKWELL_VERSION;
    data.InternalName = ASKWELL_EXECUTABLE_NAME;
    data.OriginalFileName = ASKWELL_EXECUTABLE_NAME;
    data.ProductName = ASKWELL_PRODUCT_NAME;
    data.ProductVersion = ASKWELL_VERSION;
    return data;
}

ProductIdentity MakeProductIdentity(const TEXEVersionData& data, int versionMajor, int versionMinor) {
    ProductIdentity identity;
    identity.companyName = data.CompanyName.empty() ? ASKWELL_COMPANY_NAME : data.CompanyName;
    identity.productName = data.ProductName.empty() ? ASKWELL_PRODUCT_NAME : data.ProductName;
    identity.windowTitle = identity.companyName + " - " + identity.productName;
    // The text comes from the numbers passed in, not from the version strings: major 5 and minor 3
    // give "5.3".
    identity.versionText = std::to_string(versionMajor) + "." + std::to_string(versionMinor);
    return identity;
}

ProductIdentity ReadProductIdentity(const std::filesystem::path& executable) {
    TEXEVersionData data;
    try {
        data = GetEXEVersionData(executable);
    } catch (const Error&) {
        // Leave the names empty: MakeProductIdentity supplies the compiled-in ones.
    }
    // The data stays default-constructed after a failed read, so both names are empty and
    // MakeProductIdentity replaces them.
    return MakeProductIdentity(data, ASKWELL_VERSION_MAJOR, ASKWELL_VERSION_MINOR);
}

} // namespace askwell
