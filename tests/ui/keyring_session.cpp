/*
 * Runs each keyring test in a child process with its own private session bus and throwaway home
 * folder, and gives the tests D-Bus helpers to lock the keyring and inspect its items. Enter
 * decides which side it is on from an environment variable. The parent re-launches the test binary
 * through dbus-run-session, filtered to the current test, checks that the test passed there, and
 * returns false so the parent's copy of the test stops. The child optionally starts
 * gnome-keyring-daemon on that bus and returns true. ItemLabel and ItemCount call the Secret
 * Service's SearchItems method directly, using the server and user attributes.
 */
#include "keyring_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace askwell {

namespace {

// Set only in the child's environment; its presence is what makes Enter run the test instead of
// relaunching it.
constexpr char kChildVariable[] = "ASKWELL_KEYRING_TEST";
// Written to the daemon's standard input, which creates or unlocks the login keyring with it.
constexpr char kPassword[] = "askwell-test-password";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// A session bus without service folders: nothing is started on demand, neither the keyring when a
// test wants none nor the password prompter when a test locks the keyring.
constexpr char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Builds a filter naming just the running test, so the child runs exactly one test.
QString CurrentTestFilter() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
}

} // namespace

// Kills the daemon and waits for it so it does not outlive the test's bus session.
KeyringHarness::~KeyringHarness() {
    if (m_daemon) {
        m_daemon->kill();
        m_daemon->waitForFinished();
    }
}

bool KeyringHarness::Enter(Keyring keyring) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        return RunInChild();
    // A failed start is recorded but Enter still returns true, so the test body runs and its own
    // checks report the effects.
    if (keyring == Keyring::Unlocked && !StartDaemon())
        ADD_FAILURE() << "the keyring daemon did not come up on the test's bus";
    return true;
}

bool KeyringHarness::RunInChild() {
    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (runSession.isEmpty() || daemon.isEmpty()) {
        // GTEST_SKIP returns from the function it is written in, so it sits in a void lambda here;
        // RunInChild itself still returns false.
        [] {
            GTEST_SKIP()
                << "needs dbus-run-session and gnome-keyring-daemon (scripts/install-deps installs them)";
        }();
        return false;
    }
    // The folder is deleted when this function returns, which is after the child has ended.
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    const QString home = folder.path();
    for (const char* sub : {"data", "config", "cache", "run"})
        QDir(home).mkpath(QLatin1String(sub));
    // Owner-only access, as the XDG base directory rules require of a runtime directory.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile config(home + QStringLiteral("/bus.conf"));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(kBusConfig);
    config.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Dropping these keeps the child from reaching the user's own session bus, display or desktop
    // keyring.
    for (const char* gone :
         {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL",
          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
        environment.remove(QLatin1String(gone));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // dbus-run-session starts a bus from the written config, runs the test binary on it, and ends
    // the bus when the binary exits.
    child.start(runSession, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
                             QCoreApplication::applicationFilePath(), CurrentTestFilter()});
    // Allows the child two minutes, and kills it if it has not ended by then.
    const bool finished = child.waitForStarted() && child.waitForFinished(120000);
    if (!finished)
        child.kill();
    const std::string output = QString::fromUtf8(child.readAll()).toStdString();
    EXPECT_TRUE(finished) << "the test's keyring session did not end\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // A skip or an empty filter in the child would pass silently.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    // Always false: the parent never runs the test body itself.
    return false;
}

bool KeyringHarness::StartDaemon() {
    // emplace replaces any process left from an earlier call.
    m_daemon.emplace();
    m_daemon->setProcessChannelMode(QProcess::ForwardedChannels);
    // --unlock reads the password from standard input and creates the keyring with it when there is none.
    m_daemon->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon->waitForStarted())
        return false;
    m_daemon->write(kPassword);
    // Closing standard input ends the password, since no newline follows it.
    m_daemon->closeWriteChannel();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Counts as started only once the Secret Service name is registered on the bus, polling for up
    // to 20 seconds; a missing bus interface gives false.
    return bus && QTest::qWaitFor([&] { return bus->isServiceRegistered(kSecrets).value(); }, 20000);
}

void KeyringHarness::LockKeyring() {
    // ReadAlias resolves the default alias to a collection's object path, and Lock takes a list of
    // such paths.
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceInterface,
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = QDBusConnection::sessionBus().call(alias);
    ASSERT_TRUE(collection.isValid()) << collection.error().message().toStdString();
    QDBusMessage lock =
        QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceInterface, QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    // ASSERT fails the test on an error reply and returns from this void function.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

std::string KeyringHarness::ItemLabel(const std::string& service, const std::string& account) {
    QDBusMessage search = QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceInterface,
                                                         QStringLiteral("SearchItems"));
    // Registering the map type lets it marshal as the string-to-string dictionary that SearchItems
    // expects.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    search << QVariant::fromValue(
        QMap<QString, QString>{{QStringLiteral("server"), QString::fromStdString(service)},
                               {QStringLiteral("user"), QString::fromStdString(account)}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
    // SearchItems replies with two lists, unlocked items first and locked items second; any other
    // reply gives an empty label.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    // Only unlocked items can be read, so a locked or missing item yields an empty string.
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    if (unlocked.isEmpty())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, unlocked.front().path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label");
    const QDBusMessage label = QDBusConnection::sessionBus().call(get);
    if (label.type() != QDBusMessage::ReplyMessage || label.arguments().isEmpty())
        return {};
    // Properties.Get wraps its value in a D-Bus variant, which is unwrapped before converting to
    // text.
    return qdbus_cast<QDBusVariant>(label.arguments().at(0)).variant().toString().toStdString();
}

int KeyringHarness::ItemCount(const std::string& service, const std::string& account) {
    QDBusMessage search = QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceInterface,
                                                         QStringLiteral("SearchItems"));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The attributes QtKeychain gives its entries.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), QString::fromStdString(service)},
                                            {QStringLiteral("user"), QString::fromStdString(account)}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    // Counts locked and unlocked matches alike, so a locked keyring still shows how many items
    // exist.
    return static_cast<int>(unlocked.size() + locked.size());
}

} // namespace askwell
