// The network module is found and loaded at run time from the module folders, as every program does.

#include "platform/net_module.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/http_client.h"
#include "platform/modules.h"
#include "services/machine_id.h"
#include "support/fake_server.h"
#include "askwell_net_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;

constexpr long kPatientMs = 30000;

TEST(NetModuleTest, RequestsFailCleanlyUntilTheModuleIsFoundThenSucceed) {
    ::setenv("no_proxy", "*", 1);
    test::FakeServer server(test::FakeServer::Mode::Tls);
    server.Reply(200, "{\"ok\":true}");
    const std::vector<fs::path> builtFolders = ModuleFolders();
    ASSERT_EQ(builtFolders.size(), 1u);
    const fs::path built = builtFolders[0] / ASKWELL_NET_FILE;
    // A module of another build: the right entry point, another tag.
    const fs::path stale = ASKWELL_STALE_NET_MODULE;

    test::TempDir empty;
    test::TempDir broken;
    WriteFileAtomic(broken.Path() / built.filename(), "not a shared object");
    struct Case {
        const char* label;
        fs::path folder;
        std::string failure;
    };
    const Case cases[] = {
        {"missing", empty.Path(), "Network module not found: " + PathToUtf8(empty.Path() / built.filename())},
        {"unloadable", broken.Path(), "Cannot load the network module: "},
        {"from another build", stale.parent_path(),
         "Cannot load the network module: " + PathToUtf8(stale) + " is from another build of the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetModuleFolders({c.folder});
        HttpClient::WarmUp();
        HttpClient client(kPatientMs, kPatientMs);
        client.SetCaFile(server.CaFile());
        const HttpResponse response = client.Get(server.Origin() + "/v1/models", {});
        EXPECT_EQ(response.error.rfind(c.failure, 0), 0u) << response.error;
        EXPECT_EQ(net::LoadedModule(), nullptr);
        EXPECT_EQ(response.status, 0);
        try {
            AppSpecificMachineId("0123456789abcdef0123456789abcdef");
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.failure, 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(server.RequestCount(), 0u);

    SetModuleFolders({empty.Path(), built.parent_path()});
    HttpClient::WarmUp();
    HttpClient client(kPatientMs, kPatientMs);
    client.SetCaFile(server.CaFile());
    const HttpResponse response = client.Get(server.Origin() + "/v1/models", {});
    ASSERT_FALSE(response.Failed()) << response.error;
    EXPECT_NE(net::LoadedModule(), nullptr);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(AppSpecificMachineId("0123456789abcdef0123456789abcdef"),
              "fa4a0304-244a-4d77-b8f1-a3e73f48054d");
}

} // namespace
} // namespace askwell
