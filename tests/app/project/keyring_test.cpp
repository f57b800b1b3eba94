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

using test_support::runTask;

namespace {

const QString kSecret = QStringLiteral("s3cr3tPW");

// Skips unless the helper script prepared a throw-away HOME for `mode`, so
// that the test never touches a user's own keyring or preferences.
bool prepared(const char* mode) {
    const QByteArray home = qgetenv("OMBRIX_KEYRING_TEST_HOME");
    if (home.isEmpty() || home != qgetenv("HOME") || qgetenv("OMBRIX_KEYRING_TEST") != mode) return false;
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    ProjectSecrets::instance().reset();
    ProjectSecrets::instance().setBackend(std::make_shared<KeychainSecretStore>());
    return true;
}

// The files under `folder` whose bytes hold `needle`.
QStringList filesHolding(const QString& folder, const QString& needle) {
    QStringList hits;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle.toUtf8())) hits << f.fileName();
    }
    return hits;
}

// What an independent client of the Secret Service finds under the entry.
QString lookUp(const QString& projectName, const QString& key) {
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), KeychainSecretStore::kServiceName,
                                            QStringLiteral("user"), ProjectSecrets::entryKey(projectName, key)});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Puts a document into the preferences, as scripts/seed-localstore does.
void seed(const QString& document) {
    QSettings settings;
    settings.setValue(LocalStore::kKey, document);
    settings.sync();
}

std::shared_ptr<Project> project(const QString& name) {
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
    EXPECT_TRUE(QSettings().fileName().startsWith(home + QStringLiteral("/.config/")));
    EXPECT_TRUE(QFile::exists(QSettings().fileName()));

    EXPECT_EQ(filesHolding(home + QStringLiteral("/.config"), kSecret), QStringList{});
    EXPECT_EQ(filesHolding(home, kSecret), QStringList{});  // the keyring file is encrypted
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
    renamed->name = QStringLiteral("Plant 2");
    runTask(manager.saveProject());
    EXPECT_EQ(lookUp(QStringLiteral("Plant"), ProjectSecrets::kPassword), QString());
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kPassword), kSecret);
    runTask(manager.deleteProject(*renamed));
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kPassword), QString());
    EXPECT_EQ(lookUp(QStringLiteral("Plant 2"), ProjectSecrets::kClientKeyPassword), QString());
}

TEST(NoKeyring, PasswordsStayInMemoryNeverInClear) {
    if (!prepared("none")) GTEST_SKIP() << "run through run_with_keyring.sh";
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    QStringList lines;
    diagnostics::setSink([&](const QString& line) { lines << line; });
    int warnings = 0;
    QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, [&] { ++warnings; });

    ProjectManager manager;
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("Plant")))));
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("Other")))));
    EXPECT_TRUE(ProjectSecrets::instance().inMemoryOnly());
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("secret store")).size(), 1);
    EXPECT_EQ(filesHolding(home, kSecret), QStringList{});

    const auto read = runTask(manager.getProjects());
    ASSERT_EQ(read.size(), 2u);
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
    auto connection = QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, [&] { ++warnings; });
    seed(QStringLiteral(R"({"projects":{"Seeded":{"name":"Seeded","mqttSettings":{"hostname":"h","clientId":"c","port":1883,)"
                        R"("password":"%1"},"topicSubscriptions":[],"topicColors":{},"recentTopics":[]}}})")
             .arg(seeded));

    ProjectManager manager;
    auto projects = runTask(manager.getProjects());
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_TRUE(runTask(manager.openProject(std::make_shared<Project>(projects[0]))));
    ASSERT_TRUE(runTask(manager.closeProject()));
    EXPECT_TRUE(ProjectSecrets::instance().inMemoryOnly());
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("secret store")).size(), 1);
    for (const QString& line : lines) EXPECT_FALSE(line.contains(seeded));
    EXPECT_EQ(filesHolding(home, seeded), QStringList{QSettings().fileName()});

    // A restart: nothing kept in memory, the document read afresh.
    ProjectSecrets::instance().reset();
    projects = runTask(LocalStore().getProjects());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].mqttSettings.password, seeded);
    QObject::disconnect(connection);
    diagnostics::setSink({});
    QSettings().remove(LocalStore::kKey);
}
