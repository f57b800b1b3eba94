// The projects' passwords against a real keyring (gnome-keyring through
// QtKeychain) and against a machine without one. Run through
// run_with_keyring.sh, which gives the test a fresh HOME.

#include "app/project/keychain_secret_store.h"
#include "app/project/local_store.h"
#include "app/project/project_secrets.h"
#include "app/common/utils/diagnostics.h"
#include "app/project/project_manager.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>
#include <functional>

using test_support::runTask;

namespace {

// Searched for byte by byte in whole folders, so it must be a text that no other file would hold
// by chance.
const QString kSecret = QStringLiteral("s3cr3tPW");

// Skips unless the helper script prepared a throw-away HOME for `mode`, so
// that the test never touches a user's own keyring or preferences.
bool prepared(const char* mode) {
    // Three things must agree: the script's folder is set, it is the current HOME, and the mode is
    // the one asked for. A variable left over from another shell therefore does not let the test
    // run on a real home.
    const QByteArray home = qgetenv("OMBRIX_KEYRING_TEST_HOME");
    if (home.isEmpty() || home != qgetenv("HOME") || qgetenv("OMBRIX_KEYRING_TEST") != mode) return false;
    // These names decide which file a default QSettings uses, so they are set before the tests
    // create one.
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    // The instance is shared by all tests of the process, so what an earlier one left in memory is
    // dropped before the real keyring is put behind it.
    ProjectSecrets::instance().reset();
    ProjectSecrets::instance().setBackend(std::make_shared<KeychainSecretStore>());
    return true;
}

// The files under `folder` whose bytes hold `needle`.
QStringList filesHolding(const QString& folder, const QString& needle) {
    QStringList hits;
    // Hidden entries are included because settings and keyrings lie in folders that start with a
    // dot; without the flag the search would skip them and find nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // Compares raw bytes with the UTF-8 form of the text, so an encrypted file does not match.
        // A file that cannot be opened is passed over.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle.toUtf8())) hits << f.fileName();
    }
    return hits;
}

// What an independent client of the Secret Service finds under the key.
QString lookUp(const QString& entryKey) {
    // Runs a separate program, so the answer does not depend on anything this process keeps in
    // memory. An entry that does not exist prints nothing and gives an empty text.
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), KeychainSecretStore::kServiceName,
                                            QStringLiteral("user"), entryKey});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds the entry key in the same way as the code under test, from the project and the kind of
// password.
QString lookUp(const QString& projectName, const QString& key) { return lookUp(ProjectSecrets::entryKey(projectName, key)); }

// Puts a document into the preferences, as scripts/seed-localstore does.
void seed(const QString& document) {
    QSettings settings;
    settings.setValue(LocalStore::kKey, document);
    // Writes to disk at once, since the tests search the files right afterwards.
    settings.sync();
}

// Finds the copies of earlier documents that were set aside; no keys means that none was made.
QStringList backupKeys() { return QSettings().allKeys().filter(LocalStore::kBackupKeyPrefix); }

std::shared_ptr<Project> project(const QString& name) {
    // Carries two passwords, one for the user and one for the client key, so that tests can tell
    // whether both are treated alike.
    auto p = std::make_shared<Project>(MqttSettings(QStringLiteral("broker"), QStringLiteral("client"), 1883,
                                                    QStringLiteral("user"), kSecret),
                                       name);
    p->mqttSettings.clientKeyPassword = QStringLiteral("keyPW");
    return p;
}

}  // namespace

TEST(RealKeyring, PasswordsGoToTheKeyringAndNowhereElse) {
    if (!prepared("keyring")) GTEST_SKIP() << "run through run_with_keyring.sh";
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));

    ProjectManager manager;
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("Plant")))));
    ASSERT_TRUE(runTask(manager.closeProject()));
    EXPECT_FALSE(ProjectSecrets::instance().inMemoryOnly());
    // Makes sure that the preferences really lie in the searched folder and exist. Otherwise the
    // searches below would succeed for want of a file.
    EXPECT_TRUE(QSettings().fileName().startsWith(home + QStringLiteral("/.config/")));
    EXPECT_TRUE(QFile::exists(QSettings().fileName()));

    EXPECT_EQ(filesHolding(home + QStringLiteral("/.config"), kSecret), QStringList{});
    EXPECT_EQ(filesHolding(home, kSecret), QStringList{});  // the keyring file is encrypted
    // The other half of the proof: the password is not just absent from the files, the keyring has
    // it.
    EXPECT_EQ(lookUp(QStringLiteral("Plant"), ProjectSecrets::kPassword), kSecret);

    // Read back as a later run would: nothing kept in memory.
    ProjectSecrets::instance().reset();
    const auto read = runTask(manager.getProjects());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mqttSettings.password, kSecret);
    EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("keyPW"));

    // Renaming moves the entries, deleting removes them.
    auto renamed = std::make_shared<Project>(read[0]);
    ASSERT_TRUE(runTask(manager.openProject(renamed)));
    // The manager shares this object, so changing the name here is what saveProject() sees. It
    // still has to know the old name to take the entries away from "Plant".
    renamed->name = QStringLiteral("Plant 2");
    runTask(manager.saveProject());
    EXPECT_EQ(lookUp(QStringLiteral("Plant"), ProjectSecrets::kPassword), QString());
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kPassword), kSecret);
    runTask(manager.deleteProject(*renamed));
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kPassword), QString());
    // Both kinds of password have to go with the project, not just the one checked during the
    // rename.
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kClientKeyPassword), QString());
}

TEST(RealKeyring, PasswordsThatDocumentsHoldInClearEndUpInTheKeyringOnly) {
    if (!prepared("keyring")) GTEST_SKIP() << "run through run_with_keyring.sh";
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    // Each case stores a document with a password in clear, runs one save and names the place in
    // the keyring where that password has to be afterwards.
    struct Case {
        const char* what;
        QString document;
        std::function<QCoro::Task<>()> save;
        QString secret;
        QString key;  // where the keyring holds it; "<copy>" stands for the copy's key
        bool copied;  // the document is copied aside
    };
    // One entry without the braces of the map around it, so that it can be put into a whole
    // document below.
    const QString readable = QStringLiteral(
        R"("Seeded":{"name":"Seeded","mqttSettings":{"hostname":"h","clientId":"c","port":1883,"password":"seededSentinel1"},)"
        R"("topicSubscriptions":[],"topicColors":{},"recentTopics":[]})");
    // Saves a value that has nothing to do with projects: the whole document is written each time,
    // and passwords in clear are moved on that occasion.
    auto anyWrite = []() -> QCoro::Task<> { co_await LocalStore().saveRecordingsFolder(QStringLiteral("/r")); };
    // Goes through the manager as a user's session would: read, open, close. The manager lives in
    // the coroutine and so outlasts each awaited call.
    auto openFirst = []() -> QCoro::Task<> {
        ProjectManager manager;
        const auto projects = co_await manager.getProjects();
        co_await manager.openProject(std::make_shared<Project>(projects.at(0)));
        co_await manager.closeProject();
    };
    // The new project brings a password of its own, which takes the ordinary key. The one from the
    // overwritten entry therefore needs another place, the key made from the copy's name.
    auto saveOver = []() -> QCoro::Task<> { co_await LocalStore().saveProject(*project(QStringLiteral("Broken")), std::nullopt); };
    const std::vector<Case> cases{
        {"an unreadable entry",
         QStringLiteral(R"({"projects":{"Broken":{"name":"Broken","mqttSettings":{"hostname":"h","password":"brokenSentinel1"}}}})"),
         anyWrite, QStringLiteral("brokenSentinel1"), ProjectSecrets::entryKey(QStringLiteral("Broken"), ProjectSecrets::kPassword),
         false},
        {"a readable entry of a document that is copied aside",
         QStringLiteral(R"({"projects":{%1},"coachingCompleted":"not a flag"})").arg(readable), openFirst,
         QStringLiteral("seededSentinel1"), ProjectSecrets::entryKey(QStringLiteral("Seeded"), ProjectSecrets::kPassword), true},
        {"an unreadable entry saved over, so that the document is copied aside",
         QStringLiteral(R"({"projects":{"Broken":{"name":"Broken","mqttSettings":{"hostname":"h","password":"brokenSentinel2"}}}})"),
         saveOver, QStringLiteral("brokenSentinel2"),
         QStringLiteral("<copy>:") + ProjectSecrets::entryKey(QStringLiteral("Broken"), ProjectSecrets::kPassword), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies from an earlier case would spoil the count below. The list of keys is a snapshot,
        // so removing while going through it is fine.
        for (const QString& key : QSettings().allKeys()) QSettings().remove(key);
        seed(c.document);
        // Without this check an empty search after the save would prove nothing.
        ASSERT_FALSE(filesHolding(home, c.secret).isEmpty());  // the sentinel is in clear before the save

        runTask(c.save());
        EXPECT_FALSE(ProjectSecrets::instance().inMemoryOnly());
        const QStringList copies = backupKeys();
        // Has to stop the test on a wrong count, because the first copy is used by index below.
        ASSERT_EQ(copies.size(), c.copied ? 1 : 0);
        EXPECT_EQ(filesHolding(home, c.secret), QStringList{});
        // The copy's name is known only after the save, so the placeholder is filled in here, on a
        // copy of the constant text.
        EXPECT_EQ(lookUp(c.copied ? QString(c.key).replace(QStringLiteral("<copy>"), copies[0]) : c.key), c.secret);
        if (c.copied) {
            // The copy keeps the field with an empty text, which shows that a password was there
            // and has been taken out.
            EXPECT_TRUE(QSettings().value(copies[0]).toString().contains(QStringLiteral("\"password\":\"\"")));
        }
    }
}

TEST(NoKeyring, PasswordsStayInMemoryNeverInClear) {
    if (!prepared("none")) GTEST_SKIP() << "run through run_with_keyring.sh";
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    QStringList lines;
    // The sink writes into a local list, so it is taken off again before the test ends.
    diagnostics::setSink([&](const QString& line) { lines << line; });
    int warnings = 0;
    QObject scope;  // ends the connection with the local it counts in
    QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, &scope, [&] { ++warnings; });

    ProjectManager manager;
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("Plant")))));
    // A second project brings two more passwords, yet the user is warned and the log written once
    // for the whole run.
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("Other")))));
    EXPECT_TRUE(ProjectSecrets::instance().inMemoryOnly());
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("secret store")).size(), 1);
    // Having no keyring is no reason to fall back to the file: a password that was typed in must
    // not appear in it.
    EXPECT_EQ(filesHolding(home, kSecret), QStringList{});

    const auto read = runTask(manager.getProjects());
    ASSERT_EQ(read.size(), 2u);
    // The document has no password, so this value can only come from memory.
    EXPECT_EQ(read[0].mqttSettings.password, kSecret);
    diagnostics::setSink({});
}

TEST(NoKeyring, ASeededPasswordStaysInTheDocumentUntilAKeyringTakesIt) {
    if (!prepared("none")) GTEST_SKIP() << "run through run_with_keyring.sh";
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString seeded = QStringLiteral("seededSentinel2");
    QStringList lines;
    diagnostics::setSink([&](const QString& line) { lines << line; });
    int warnings = 0;
    // There is no context object here, so the connection is kept and undone by hand before the
    // counter it refers to goes away.
    auto connection = QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, [&] { ++warnings; });
    seed(QStringLiteral(R"({"projects":{"Seeded":{"name":"Seeded","mqttSettings":{"hostname":"h","clientId":"c","port":1883,)"
                        R"("password":"%1"},"topicSubscriptions":[],"topicColors":{},"recentTopics":[]}}})")
             .arg(seeded));

    ProjectManager manager;
    auto projects = runTask(manager.getProjects());
    ASSERT_EQ(projects.size(), 1u);
    // Opening and closing write the document, which is the moment when a password in clear would
    // move if a keyring could take it.
    ASSERT_TRUE(runTask(manager.openProject(std::make_shared<Project>(projects[0]))));
    ASSERT_TRUE(runTask(manager.closeProject()));
    EXPECT_TRUE(ProjectSecrets::instance().inMemoryOnly());
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("secret store")).size(), 1);
    // The log may say that no store is available, but not what could not be stored.
    for (const QString& line : lines) EXPECT_FALSE(line.contains(seeded));
    // Exactly one file holds the password, the preferences it was seeded into. Removing it there
    // without a keyring would lose it for good.
    EXPECT_EQ(filesHolding(home, seeded), QStringList{QSettings().fileName()});

    // A restart: nothing kept in memory, the document read afresh.
    ProjectSecrets::instance().reset();
    projects = runTask(LocalStore().getProjects());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].mqttSettings.password, seeded);
    QObject::disconnect(connection);
    diagnostics::setSink({});
    // Leaves the home without a document, so that a test run after this one does not find the
    // seeded project.
    QSettings().remove(LocalStore::kKey);
}
