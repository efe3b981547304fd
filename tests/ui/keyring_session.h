#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace askwell {

// A test that needs the desktop's keyring runs in a child process of its own: under
// dbus-run-session, with a session bus of its own that activates nothing, and a gnome-keyring-daemon
// whose throw-away keyring lives in a temporary folder and opens with a test password. The bus and
// the keyring must be fresh for every test because libsecret keeps its connection for the whole
// process.
//
//   TEST_F(KeyringSession, Something) {
//       if (!Enter(Keyring::Unlocked))
//           return; // the parent: the test ran in the child and its outcome is checked
//       ...         // the child: the keyring is up
//   }
//
// KeyringHarness is the same for a fixture that derives from another one; it comes first among the
// bases, so that the keyring outlives what the other fixture makes.
class KeyringHarness {
public:
    KeyringHarness() = default;
    KeyringHarness(const KeyringHarness&) = delete;
    KeyringHarness& operator=(const KeyringHarness&) = delete;
    ~KeyringHarness();

protected:
    enum class Keyring {
        Unlocked, // the daemon runs and its default keyring is open
        None,     // a bus on which no keyring service runs, and none can be started
    };

    // In the test process: runs this test again in the child and returns false (skips when the
    // packages are missing). In the child: starts the keyring and returns true.
    bool Enter(Keyring keyring);

    // The child's keyring: locks the default collection, as a desktop does after a while.
    void LockKeyring();
    // How many items the Secret Service holds for this service and account; -1 when it cannot say.
    int ItemCount(const std::string& service, const std::string& account);
    // The label a keyring manager shows for the service's entry of that account; empty when none.
    std::string ItemLabel(const std::string& service, const std::string& account);

private:
    bool RunInChild();
    bool StartDaemon();

    std::optional<QProcess> m_daemon;
};

class KeyringSession : public ::testing::Test, public KeyringHarness {};

} // namespace askwell
