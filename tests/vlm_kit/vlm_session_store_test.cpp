/*
 * Exercises the file-backed document database through its controller, then the restoring of a
 * session on top of it. The tests work in temporary folders and compare raw file bytes where
 * opening or restoring must leave existing content alone. The session test registers its database
 * controller in the process-wide service registry, so it resets the registry before and after.
 */
#include "vlm_kit/src/controller/vlm_local_database_controller.h"
#include "vlm_kit/src/controller/vlm_session_controller.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vlm_session_store_test {

using test_support::runTask;

// Gives an empty array both for an empty file and for one that cannot be opened, so a match with
// non-empty bytes also proves that the file exists.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(VlmLocalDatabaseController, FirstStartCreatesTheFolderAndTheFileLaterStartsLeaveItUnchanged) {
    QTemporaryDir dir;
    // Neither "deep" nor "Documents" exists yet, so opening has to create the missing parent as
    // well.
    const QString folder = dir.filePath(QStringLiteral("deep/Documents"));
    const QString path = folder + QStringLiteral("/local.db");

    VlmLocalDatabaseController first(QStringLiteral("local.db"), folder);
    EXPECT_THROW(first.database(), StateError);
    // EXPECT_THROW checks only the type of the exception, so a second call catches it to compare
    // the message.
    try {
        first.database();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Database has not been opened!"));
    }
    runTask(first.openDatabase());
    EXPECT_EQ(first.database().path(), path);
    const QByteArray header = contents(path);
    // QJsonObject orders its keys alphabetically, which puts dbFormat before version and makes the
    // header the same byte for byte on each creation.
    EXPECT_EQ(header, QByteArray("{\"dbFormat\":\"vlm-document-db\",\"version\":1}\n"));

    VlmLocalDatabaseController again(QStringLiteral("local.db"), folder);
    runTask(again.openDatabase());
    EXPECT_EQ(contents(path), header);

    // A file left empty by an interrupted first start gets its header.
    QFile::resize(path, 0);
    runTask(VlmLocalDatabaseController(QStringLiteral("local.db"), folder).openDatabase());
    EXPECT_EQ(contents(path), header);
}

TEST(VlmLocalDatabaseController, DefaultFolderIsTheUsersDocumentsFolder) {
    QTemporaryDir home;
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that run later.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    // On Linux, Qt derives the documents folder from HOME and from the user directory settings
    // under XDG_CONFIG_HOME. With both pointing into the fresh temporary folder, no such settings
    // are found and the default HOME/Documents applies.
    VlmLocalDatabaseController controller(QStringLiteral("local.db"));
    runTask(controller.openDatabase());
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Documents/local.db"))));
    qputenv("HOME", oldHome);
    // A null array means the variable was not set at all; writing it back would leave it set but
    // empty, so it is removed instead.
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(VlmLocalDatabaseController, AFileOfAnotherKindIsNotTakenOver) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("local.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("my notes\n");
    f.close();
    VlmLocalDatabaseController controller(QStringLiteral("local.db"), dir.path());
    // The first line is not JSON, so the header fields are missing. The file is opened only for
    // reading on this path, which is why its bytes survive.
    EXPECT_THROW(runTask(controller.openDatabase()), FormatException);
    EXPECT_EQ(contents(f.fileName()), QByteArray("my notes\n"));
}

TEST(VlmSessionController, RestoreFindsNoSessionAndChangesNothing) {
    QTemporaryDir dir;
    auto& global = ServiceRegistry::instance();
    global.reset();
    // Ownership moves to the registry; db is only a reference and is used only before the final
    // reset.
    auto& db = global.registerSingleton(std::make_unique<VlmLocalDatabaseController>(QStringLiteral("local.db"), dir.path()));
    runTask(db.openDatabase());
    const QByteArray before = contents(db.database().path());

    VlmSessionController session(QStringLiteral("session"), QStringLiteral("sessionKey"));
    runTask(session.restoreSession());
    EXPECT_FALSE(session.foundSessionRecord());
    EXPECT_EQ(contents(db.database().path()), before);

    // Records other software left are looked up by store and key; lines that
    // cannot be parsed are passed over.
    QFile f(db.database().path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The appended lines are one that does not parse, one with the right key in another store, and
    // the real match, so the lookup must skip bad lines and compare both store and key.
    f.write("{broken\n{\"store\":\"other\",\"key\":\"sessionKey\",\"value\":{}}\n"
            "{\"store\":\"session\",\"key\":\"sessionKey\",\"value\":{\"token\":\"t\"}}\n");
    f.close();
    EXPECT_EQ(db.database().find(QStringLiteral("session"), QStringLiteral("sessionKey"))->value(QStringLiteral("token")).toString(),
              QStringLiteral("t"));
    EXPECT_FALSE(db.database().find(QStringLiteral("session"), QStringLiteral("other")).has_value());
    global.reset();
}

}  // namespace vlm_session_store_test
