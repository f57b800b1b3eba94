/*
 * Exercises the store that keeps projects, flags and options in one JSON text in the preferences,
 * with passwords held apart in a secret store. A test puts a document into a sandbox, runs
 * operations of LocalStore to their end, and then looks at the stored text, the secret entries and
 * what a fresh read returns. Each write reads the whole document, changes it and stores it again,
 * so even an unrelated save can move passwords or set a copy of the old text aside. ProjectSecrets
 * is shared by the process; resetting it stands for a new run.
 */
#include "app/project/local_store.h"
#include "app/project/local_store_data.h"
#include "doc_fixtures.h"

#include "app/project/project_secrets.h"
#include "app/common/utils/diagnostics.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QSettings>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

namespace local_store_test {

using test_support::runTask;

// Builds the smallest project the tests need. The password is optional, and leaving it out is
// different from an empty one.
Project project(const QString& name, std::optional<QString> password = std::nullopt) {
    Project p(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883, QStringLiteral("u"), password), name);
    p.id = QStringLiteral("id-") + name;  // a stored id keeps the written text stable
    return p;
}

// Keeps the order, as several tests check the place of a project as well as its presence.
QStringList names(const std::vector<Project>& projects) {
    QStringList out;
    for (const auto& p : projects) out << p.name;
    return out;
}

// A stored project entry as earlier versions wrote it.
std::string storedProject(const std::string& name, const std::string& settingsExtra = "") {
    // The extra text goes inside the settings object after the port, so it has to begin with a
    // comma, as in ',"password":"x"'.
    return R"({"id":"id-)" + name + R"(","name":")" + name + R"(","mqttSettings":{"hostname":"h","clientId":"c","port":1883)" +
           settingsExtra + R"(},"topicSubscriptions":[],"topicColors":{},"recentTopics":[],"lastUsed":null})";
}

// The first argument is the raw value of "projects" and may be null as well as an object. Further
// fields go before the closing brace and begin with a comma.
std::string documentWith(const std::string& projectsObject, const std::string& rest = "") {
    return R"({"projects":)" + projectsObject + rest + "}";
}

// Each test starts with a sandbox of its own and collects the diagnostic lines, so that a test can
// check what was reported, how often, and that no password is in it.
class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics::setSink([this](const QString& line) { diagnosticLines << line; });
    }
    // The sink refers to this fixture and has to go before the fixture does.
    void TearDown() override { diagnostics::setSink({}); }

    // The ordered kind of JSON keeps the keys as they are in the text. With the plain kind they
    // would be sorted and the order of projects could not be checked.
    ordered_json document() const { return ordered_json::parse(sandbox.document().toStdString()); }
    void store(const std::string& text) const { sandbox.setDocument(QString::fromStdString(text)); }
    QStringList storedNames() const {
        QStringList out;
        // The document is kept in a local, since looping over the items of a temporary would leave
        // the loop with references into a destroyed object.
        const ordered_json doc = document();
        for (const auto& [k, v] : doc["projects"].items()) out << QString::fromStdString(k);
        return out;
    }

    test_support::SettingsSandbox sandbox;
    QStringList diagnosticLines;
};

// Reads give defaults when nothing is stored: no projects, a false flag, no folder. The document
// comes into being with the first write.
TEST_F(LocalStoreTest, WithoutADocumentReadsEmptyAndFirstWriteStoresAllSevenKeys) {
    EXPECT_TRUE(runTask(LocalStore().getProjects()).empty());
    EXPECT_FALSE(runTask(LocalStore().getNewsletterSignupDoNotShow()));
    EXPECT_FALSE(runTask(LocalStore().getRecordingsFolder()).has_value());
    EXPECT_TRUE(sandbox.document().isNull());  // reading writes nothing

    runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/data/rec")));
    // The whole text is compared, so key order and spelling are part of the format,
    // "newsletterSignpDoNotShow" included. Values nobody set are written out as false or null
    // instead of being left out.
    EXPECT_EQ(sandbox.document().toStdString(),
              R"({"projects":{},"browserPerformanceWarningDoNotShow":false,"newsletterSignpDoNotShow":false,)"
              R"("coachingCompleted":false,"recordingsFolder":"/data/rec","lastRecorderConfig":null,"playbackOptions":null})");
    EXPECT_EQ(runTask(LocalStore().getRecordingsFolder()), QStringLiteral("/data/rec"));
}

TEST_F(LocalStoreTest, ProjectEdgeCases) {
    // One operation on one document. The stored order is checked for each case, and the returned
    // list has content for deletions alone.
    struct Case {
        const char* what;
        std::string initial;
        std::function<QCoro::Task<std::vector<Project>>()> operation;
        QStringList expectedStored;
        QStringList expectedResult;  // of deleteProject
    };
    auto save = [](Project p, std::optional<QString> previous) {
        // The coroutine reads the captured project from this function object and not from its own
        // frame, so the object has to live until the task is done. The list of cases holds it that
        // long.
        return [p, previous]() -> QCoro::Task<std::vector<Project>> {
            LocalStore store;
            co_await store.saveProject(p, previous);
            co_return std::vector<Project>{};
        };
    };
    auto remove = [](Project p) {
        return [p]() -> QCoro::Task<std::vector<Project>> {
            LocalStore store;
            // Deleting returns the projects that remain, so the caller does not need another read.
            co_return co_await store.deleteProject(p);
        };
    };
    // Three entries, so that a change at the front, in the middle and at the end can be told
    // apart.
    const std::string abc = documentWith("{\"A\":" + storedProject("A") + ",\"B\":" + storedProject("B") + ",\"C\":" +
                                         storedProject("C") + "}");
    const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C"), D = QStringLiteral("D");
    // The order follows from two rules: the old name is taken out, and the new one replaces an
    // entry in place or goes to the end. Renaming A to D gives B, C, D; renaming A to B overwrites
    // B where it stands and gives B, C.
    const std::vector<Case> cases{
        {"rename A to D goes to the end", abc, save(project(D), A), {B, C, D}, {}},
        {"rename A to B takes the place of B", abc, save(project(B), A), {B, C}, {}},
        {"saving B with previous name B replaces it in place", abc, save(project(B), B), {A, B, C}, {}},
        {"saving a name that exists replaces it", abc, save(project(C), std::nullopt), {A, B, C}, {}},
        {"a new name goes to the end", abc, save(project(D), std::nullopt), {A, B, C, D}, {}},
        {"delete removes the entry", abc, remove(project(B)), {A, C}, {A, C}},
        {"delete of a missing project keeps all", abc, remove(project(D)), {A, B, C}, {A, B, C}},
        {"null projects read as none; saving creates the map", documentWith("null"), save(project(A), std::nullopt), {A}, {}},
        {"null projects and delete", documentWith("null"), remove(project(A)), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.initial);
        const auto result = runTask(c.operation());
        EXPECT_EQ(storedNames(), c.expectedStored);
        EXPECT_EQ(names(result), c.expectedResult);
        // A fresh read has to give the same names in the same order as the stored text.
        EXPECT_EQ(names(runTask(LocalStore().getProjects())), c.expectedStored);
    }
}

// A project is given its id when it is first written and keeps it through
// every later write: a new project saved again as it was (without the id
// the store gave it), an entry stored without an id, and the same after a
// rename and after writes of other values.
TEST_F(LocalStoreTest, AProjectKeepsTheIdItWasGiven) {
    // Returns a copy, so the temporary document may go. An entry or id that is not there gives
    // null, which the string check below catches.
    auto storedId = [this](const char* name) { return document()["projects"][name]["id"]; };
    struct Case {
        const char* what;
        std::function<void()> steps;  // each ends with the project stored under "P"
    };
    // Built directly, because the helper project() sets an id and this test needs one without.
    Project fresh(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("P"));
    ASSERT_FALSE(fresh.id.has_value());
    const std::vector<Case> cases{
        {"a new project saved twice", [&] { runTask(LocalStore().saveProject(fresh, std::nullopt)); }},
        {"an entry stored without an id, read and saved",
         [&] {
             ordered_json entry = ordered_json::parse(storedProject("P"));
             // Takes the id out of an otherwise complete entry, so that it still reads as a
             // project.
             entry.erase("id");
             store(documentWith("{\"P\":" + entry.dump() + "}"));
             // The save does not mention the project, yet writing the document is enough to give
             // it an id.
             runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/r")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(documentWith("{}"));
        c.steps();
        const ordered_json first = storedId("P");
        ASSERT_TRUE(first.is_string());
        // A UUID written without braces: 32 hex digits and four hyphens.
        EXPECT_EQ(first.get<std::string>().size(), 36u);
        // Saved again as the caller holds it (a new project keeps no id of
        // its own) and as read back, and after other writes.
        runTask(LocalStore().saveProject(fresh, std::nullopt));
        EXPECT_EQ(storedId("P"), first);
        const std::vector<Project> read = runTask(LocalStore().getProjects());
        ASSERT_EQ(read.size(), 1u);
        // The id that a read hands out is the stored one, so reading alone does not invent a new
        // one.
        EXPECT_EQ(read[0].id, QString::fromStdString(first.get<std::string>()));
        runTask(LocalStore().saveProject(read[0], std::nullopt));
        runTask(LocalStore().saveNewsletterSignupDoNotShow(true));
        EXPECT_EQ(storedId("P"), first);
        Project renamed = read[0];
        renamed.name = QStringLiteral("R");
        // The previous name connects the new entry with the old one. Without it this would be a
        // second project next to "P".
        runTask(LocalStore().saveProject(renamed, QStringLiteral("P")));
        EXPECT_EQ(storedId("R"), first);
        // The same project without the id, renamed back, keeps it too.
        Project withoutId = renamed;
        // With no id on the project itself, the store can take it only from the entry under the
        // previous name "R".
        withoutId.id.reset();
        withoutId.name = QStringLiteral("P");
        runTask(LocalStore().saveProject(withoutId, QStringLiteral("R")));
        EXPECT_EQ(storedId("P"), first);
    }
}

TEST_F(LocalStoreTest, DeletingAMissingProjectWritesTheDocumentUnchanged) {
    store(documentWith("{\"A\":" + storedProject("A") + "}", R"(,"browserPerformanceWarningDoNotShow":true)"));
    // This save brings the document into the form the store writes, with all keys present. Without
    // it the delete would change the text for that reason alone and the comparison would fail.
    runTask(LocalStore().saveProject(project(QStringLiteral("B")), std::nullopt));
    const QString before = sandbox.document();
    const auto remaining = runTask(LocalStore().deleteProject(project(QStringLiteral("Z"))));
    // The texts are compared, not the parsed values, so a change of order or spacing would show
    // too.
    EXPECT_EQ(sandbox.document(), before);
    EXPECT_EQ(names(remaining), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(LocalStoreTest, FlagsAndOtherValuesAreKeptAsStored) {
    // The document mixes an unset flag, a set flag, a key the store does not know and values whose
    // inner form it must leave alone.
    store(R"({"projects":{},"newsletterSignpDoNotShow":null,"coachingCompleted":true,"unknown":1,)"
          R"("lastRecorderConfig":{"name":"run","extra":[1,{"a":null}]},"playbackOptions":{"r1":{"speed":2}}})");
    // A stored null reads as false, and the later write still keeps it as null.
    EXPECT_FALSE(runTask(LocalStore().getNewsletterSignupDoNotShow()));
    runTask(LocalStore().savePlaybackOptions(QStringLiteral("r2"), ordered_json::parse(R"({"speed":1})")));
    // The entry for this recording exists, so it is replaced where it stands, while "r2" from the
    // line before went to the end.
    runTask(LocalStore().savePlaybackOptions(QStringLiteral("r1"), ordered_json::parse(R"({"speed":4})")));
    // The unknown key is gone after the write. A flag that the old text did not have becomes null
    // here, whereas a brand-new document gets false.
    EXPECT_EQ(sandbox.document().toStdString(),
              R"({"projects":{},"browserPerformanceWarningDoNotShow":null,"newsletterSignpDoNotShow":null,)"
              R"("coachingCompleted":true,"recordingsFolder":null,"lastRecorderConfig":{"name":"run","extra":[1,{"a":null}]},)"
              R"("playbackOptions":{"r1":{"speed":4},"r2":{"speed":1}}})");
    EXPECT_EQ(runTask(LocalStore().getPlaybackOptions(QStringLiteral("r1"))), ordered_json::parse(R"({"speed":4})"));
    // A recording without options gives no value, not an empty object.
    EXPECT_FALSE(runTask(LocalStore().getPlaybackOptions(QStringLiteral("r9"))).has_value());

    runTask(LocalStore().saveNewsletterSignupDoNotShow(true));
    runTask(LocalStore().saveLastRecorderConfig(ordered_json::parse(R"({"name":"next"})")));
    EXPECT_TRUE(runTask(LocalStore().getNewsletterSignupDoNotShow()));
    EXPECT_EQ(runTask(LocalStore().getLastRecorderConfig()), ordered_json::parse(R"({"name":"next"})"));
}

// Follows two passwords through saving, reading, renaming, clearing and deleting, looking at the
// document and at the secret entries on the way.
TEST_F(LocalStoreTest, PasswordsLiveInTheSecretStoreNotInTheDocument) {
    Project p = project(QStringLiteral("P"), QStringLiteral("s3cr3tPW"));
    p.mqttSettings.clientKeyPassword = QStringLiteral("keyPW");
    runTask(LocalStore().saveProject(p, std::nullopt));

    EXPECT_FALSE(sandbox.document().contains(QStringLiteral("s3cr3tPW")));
    EXPECT_FALSE(sandbox.document().contains(QStringLiteral("keyPW")));
    const auto settings = document()["projects"]["P"]["mqttSettings"];
    // The fields are left out altogether, not written as empty, while the user name stays in the
    // document.
    EXPECT_FALSE(settings.contains("password"));
    EXPECT_FALSE(settings.contains("clientKeyPassword"));
    EXPECT_EQ(settings["username"], "u");
    // The key is made from the project's name and the kind of password, which is why a rename has
    // to move entries.
    EXPECT_EQ(sandbox.secrets->entries.value(ProjectSecrets::entryKey(QStringLiteral("P"), QStringLiteral("password"))),
              QStringLiteral("s3cr3tPW"));

    auto read = runTask(LocalStore().getProjects());
    ASSERT_EQ(read.size(), 1u);
    // The read puts the two parts together again, so callers do not notice where a password was
    // kept.
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("s3cr3tPW"));
    EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("keyPW"));

    // Renaming moves the entries; clearing a password removes its entry.
    Project renamed = read[0];
    renamed.name = QStringLiteral("Q");
    // An empty text clears the password. Read back it is no value at all, as there is no entry for
    // it any more.
    renamed.mqttSettings.clientKeyPassword = QStringLiteral("");
    runTask(LocalStore().saveProject(renamed, QStringLiteral("P")));
    // One key is left out of the former two: the old name is free and the cleared password has no
    // entry.
    EXPECT_EQ(sandbox.secrets->entries.keys(), QStringList{ProjectSecrets::entryKey(QStringLiteral("Q"), QStringLiteral("password"))});
    read = runTask(LocalStore().getProjects());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("s3cr3tPW"));
    EXPECT_FALSE(read[0].mqttSettings.clientKeyPassword.has_value());

    runTask(LocalStore().deleteProject(read[0]));
    EXPECT_TRUE(sandbox.secrets->entries.isEmpty());
}

// An older document has passwords in clear. They are usable at once and leave the document with
// the first write, whatever that write is about.
TEST_F(LocalStoreTest, PlainPasswordsOfOlderDocumentsMoveAtTheNextWrite) {
    store(documentWith("{\"Old\":" + storedProject("Old", R"(,"password":"plainPW","clientKeyPassword":"plainKey")") + "}"));
    auto read = runTask(LocalStore().getProjects());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("plainPW"));
    EXPECT_TRUE(sandbox.secrets->entries.isEmpty());  // reading moves nothing

    runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/r")));  // any write
    EXPECT_FALSE(sandbox.document().contains(QStringLiteral("plainPW")));
    EXPECT_FALSE(document()["projects"]["Old"]["mqttSettings"].contains("password"));
    EXPECT_FALSE(document()["projects"]["Old"]["mqttSettings"].contains("clientKeyPassword"));
    read = runTask(LocalStore().getProjects());
    // The value is the same as before the move, though it now comes from the secret store.
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("plainPW"));
    EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("plainKey"));
}

TEST_F(LocalStoreTest, WithoutASecretStorePasswordsStayInMemoryForTheRun) {
    // Switched off before the first save, so not a single password can get through.
    sandbox.secrets->available = false;
    int warned = 0;
    auto connection = QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, [&] { ++warned; });
    runTask(LocalStore().saveProject(project(QStringLiteral("P"), QStringLiteral("s3cr3tPW")), std::nullopt));
    // A second project with a password, to show that the warning comes once for the run and not
    // once for each save.
    runTask(LocalStore().saveProject(project(QStringLiteral("R"), QStringLiteral("other")), std::nullopt));

    EXPECT_FALSE(sandbox.document().contains(QStringLiteral("s3cr3tPW")));
    const auto read = runTask(LocalStore().getProjects());
    ASSERT_EQ(read.size(), 2u);
    // The password comes from memory here, as the document has just been checked to be without it.
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("s3cr3tPW"));
    EXPECT_EQ(warned, 1);
    QObject::disconnect(connection);
    EXPECT_EQ(diagnosticLines.filter(QStringLiteral("secret store")).size(), 1);
    for (const auto& line : diagnosticLines) EXPECT_FALSE(line.contains(QStringLiteral("s3cr3tPW")));

    // A new run forgets them; the document never held them.
    ProjectSecrets::instance().reset();
    // A password held only in memory ends as no value, not as an empty text.
    EXPECT_FALSE(runTask(LocalStore().getProjects())[0].mqttSettings.password.has_value());
}

TEST_F(LocalStoreTest, AnUnreadableProjectIsLeftOutReportedOnceAndKeptAsStored) {
    // Lacks most of what storedProject() writes, and has a field of its own that would be lost if
    // the entry were rebuilt from known fields.
    const std::string broken = R"({"name":"Bad","mqttSettings":{"hostname":"h"},"note":"keep me"})";
    store(documentWith("{\"A\":" + storedProject("A") + ",\"Bad\":" + broken + ",\"C\":" + storedProject("C") + "}"));

    EXPECT_EQ(names(runTask(LocalStore().getProjects())), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // Read a second time to see that the same entry is not reported again.
    EXPECT_EQ(names(runTask(LocalStore().getProjects())), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(diagnosticLines.filter(QStringLiteral("\"Bad\"")).size(), 1);

    runTask(LocalStore().saveProject(project(QStringLiteral("D")), std::nullopt));
    runTask(LocalStore().saveProject(project(QStringLiteral("A")), std::nullopt));
    // The unreadable entry keeps its place in the order: A is replaced where it is and D goes to
    // the end.
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("A"), QStringLiteral("Bad"), QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_EQ(document()["projects"]["Bad"], ordered_json::parse(broken));
    // Names of unreadable entries are counted here, four against the three projects that can be
    // read, so a caller can see that a name is taken.
    EXPECT_EQ(runTask(LocalStore().getStoredProjectNames()).size(), 4);
    // Nothing was lost in these writes, so no copy was made.
    EXPECT_TRUE(QSettings().allKeys().filter(QStringLiteral("backup")).isEmpty());

    // Saving over the unreadable entry on purpose keeps a copy of it aside.
    const QString before = sandbox.document();
    runTask(LocalStore().saveProject(project(QStringLiteral("Bad")), std::nullopt));
    const QStringList backups = QSettings().allKeys().filter(QStringLiteral("localstore.backup."));
    ASSERT_EQ(backups.size(), 1);
    // The copy is the complete previous text, not just the entry that was overwritten.
    EXPECT_EQ(QSettings().value(backups[0]).toString(), before);
}

TEST_F(LocalStoreTest, ADocumentThatIsNotJsonIsCopiedAsideBeforeItIsWrittenOver) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The three fail at different depths: the text does not parse, it parses to an array, or it is
    // an object whose "projects" is an array.
    const std::vector<Case> cases{
        {"not JSON", R"({"projects": {"A": )"},
        {"not an object", R"([1,2,3])"},
        {"projects of the wrong kind", R"({"projects":[1],"recordingsFolder":"/keep"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides nothing of the earlier case: a sandbox for each round means that the count of
        // copies starts at zero.
        test_support::SettingsSandbox fresh;
        fresh.setDocument(QString::fromStdString(c.text));
        // A broken document reads as one without projects and does not throw, so the application
        // can go on.
        EXPECT_TRUE(runTask(LocalStore().getProjects()).empty());
        runTask(LocalStore().saveProject(project(QStringLiteral("N")), std::nullopt));

        QSettings settings;
        QStringList backups = settings.allKeys().filter(QRegularExpression(QStringLiteral("^localstore\\.backup\\.")));
        ASSERT_EQ(backups.size(), 1);
        // Compared as text, since this copy is the last place where the old content can be found.
        EXPECT_EQ(settings.value(backups[0]).toString().toStdString(), c.text);
        EXPECT_EQ(names(runTask(LocalStore().getProjects())), QStringList{QStringLiteral("N")});

        // The repaired document needs no further copy.
        runTask(LocalStore().saveProject(project(QStringLiteral("M")), std::nullopt));
        EXPECT_EQ(QSettings().allKeys().filter(QRegularExpression(QStringLiteral("^localstore\\.backup\\."))).size(), 1);
    }
}

QStringList backupKeys() {
    // The expression is anchored, so a key that has the words somewhere in the middle is not
    // counted.
    return QSettings().allKeys().filter(QRegularExpression(QStringLiteral("^localstore\\.backup\\.")));
}

// The preferences file's bytes, as another program would find them.
QByteArray settingsFileBytes() {
    // Pending changes are written out first; otherwise the file could still be the one from before
    // the last save.
    QSettings().sync();
    QFile f(QSettings().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QHash<QString, QString> secretEntries(std::initializer_list<std::pair<QString, QString>> entries) {
    // Builds the expected content in the same type as the store's entries, so that the two can be
    // compared whole and a surplus entry shows.
    QHash<QString, QString> out;
    for (const auto& [key, value] : entries) out.insert(key, value);
    return out;
}

const QString kPw = ProjectSecrets::kPassword;
const QString kKeyPw = ProjectSecrets::kClientKeyPassword;

TEST_F(LocalStoreTest, AnUnreadableEntryGivesThePasswordsItHoldsInClearToTheSecretStore) {
    // Each case gives the entry before the write, the entry after it and the complete content of
    // the secret store.
    struct Case {
        const char* what;
        std::string entry;  // the unreadable entry "Bad" as stored
        bool secretStore;
        std::string entryAfter;
        QHash<QString, QString> secrets;
    };
    const QString bad = QStringLiteral("Bad");
    // The port is a text and not a number, which makes the entry unreadable although both
    // passwords in it are plain strings.
    const std::string both =
        R"({"name":"Bad","mqttSettings":{"hostname":"h","password":"pwBad","port":"x","clientKeyPassword":"keyBad"},"note":"keep me"})";
    // Only a non-empty string under a known name inside a settings object is moved. Numbers, empty
    // texts and anything of another shape stay, because the store cannot tell what they are and
    // must not lose them.
    const std::vector<Case> cases{
        {"both move, the rest stays as it was", both, true, R"({"name":"Bad","mqttSettings":{"hostname":"h","port":"x"},"note":"keep me"})",
         secretEntries({{ProjectSecrets::entryKey(bad, kPw), QStringLiteral("pwBad")},
                        {ProjectSecrets::entryKey(bad, kKeyPw), QStringLiteral("keyBad")}})},
        {"a password of another kind stays", R"({"mqttSettings":{"password":1234,"clientKeyPassword":"keyBad"}})", true,
         R"({"mqttSettings":{"password":1234}})", secretEntries({{ProjectSecrets::entryKey(bad, kKeyPw), QStringLiteral("keyBad")}})},
        {"an empty password stays", R"({"mqttSettings":{"password":""}})", true, R"({"mqttSettings":{"password":""}})", {}},
        {"settings that are no object stay", R"({"mqttSettings":"password=pwBad"})", true, R"({"mqttSettings":"password=pwBad"})", {}},
        {"an entry that is no object stays", R"(["pwBad"])", true, R"(["pwBad"])", {}},
        {"without a secret store nothing moves", both, false, both, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::SettingsSandbox fresh;
        fresh.secrets->available = c.secretStore;
        // A readable entry stands next to the unreadable one, to show that the one does not
        // disturb the other.
        fresh.setDocument(QString::fromStdString(documentWith("{\"A\":" + storedProject("A") + ",\"Bad\":" + c.entry + "}")));
        runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/r")));  // any write

        const ordered_json doc = ordered_json::parse(fresh.document().toStdString());
        // Compares the entire entry, so it also proves that the wrong port and the note are still
        // there.
        EXPECT_EQ(doc["projects"]["Bad"], ordered_json::parse(c.entryAfter));
        EXPECT_EQ(fresh.secrets->entries, c.secrets);
        // Looks at the file's bytes, which would also give away a password left under another key.
        for (const QString& secret : c.secrets) EXPECT_FALSE(settingsFileBytes().contains(secret.toUtf8()));
        EXPECT_EQ(names(runTask(LocalStore().getProjects())), QStringList{QStringLiteral("A")});
        // Moving a password loses nothing, so it is no reason to keep a copy of the old document.
        EXPECT_TRUE(backupKeys().isEmpty());
    }

    // Once the entry reads again, its passwords are found where a readable
    // entry's are.
    test_support::SettingsSandbox fresh;
    // The secret store is the same before and after the second document, which has the entry in
    // readable form but without passwords.
    fresh.setDocument(QString::fromStdString(documentWith("{\"Bad\":" + both + "}")));
    runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/r")));
    fresh.setDocument(QString::fromStdString(documentWith("{\"Bad\":" + storedProject("Bad") + "}")));
    const auto read = runTask(LocalStore().getProjects());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].mqttSettings.password, QStringLiteral("pwBad"));
    EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("keyBad"));
}

TEST_F(LocalStoreTest, TheCopyOfThePreviousDocumentHoldsNoPasswordThatTheSecretStoreHas) {
    using Operation = std::function<QCoro::Task<>()>;
    // A case can run several operations, and the copy is compared with the text from just before
    // the last one.
    struct Case {
        const char* what;
        std::string document;
        std::vector<Operation> operations;  // the last one sets the copy aside
        bool secretStore;
        // The copy: the document before the last operation with these
        // entries' passwords ("P/password") replaced by an empty text.
        QStringList blanked;
        // The secret store afterwards; "<copy>" stands for the copy's key.
        std::vector<std::pair<QString, QString>> secrets;
    };
    auto anyWrite = []() -> QCoro::Task<> { co_await LocalStore().saveRecordingsFolder(QStringLiteral("/r")); };
    // The project is held by value in the returned function, which the list of cases keeps alive
    // while its task runs.
    auto save = [](Project p) -> Operation {
        return [p]() -> QCoro::Task<> { co_await LocalStore().saveProject(p, std::nullopt); };
    };
    auto remove = [](Project p) -> Operation {
        return [p]() -> QCoro::Task<> { co_await LocalStore().deleteProject(p); };
    };
    const QString P = QStringLiteral("P"), Bad = QStringLiteral("Bad");
    const std::string wrongKind = R"(,"coachingCompleted":"yes")";  // read as none: the document is copied aside
    // Readable, with both passwords in clear, so a write moves two values.
    const std::string readable = "\"P\":" + storedProject("P", R"(,"password":"pwP","clientKeyPassword":"keyP")");
    // Unreadable, with one password and a note that has to be found again in the copy.
    const std::string unreadable = R"("Bad":{"name":"Bad","mqttSettings":{"hostname":"h","password":"pwBad"},"note":"keep me"})";
    // A password goes under the ordinary key as long as the project still uses it. When it was
    // changed, cleared or deleted, that key is taken or empty, so the old value goes under the key
    // made from the copy's name. In the third case "newP" has the ordinary key, and both "pwP" and
    // "keyP" move to the copy's, as the saved project has no client key password.
    const std::vector<Case> cases{
        {"passwords moved from a readable entry", documentWith("{" + readable + "}", wrongKind), {anyWrite}, true,
         {"P/password", "P/clientKeyPassword"},
         {{ProjectSecrets::entryKey(P, kPw), "pwP"}, {ProjectSecrets::entryKey(P, kKeyPw), "keyP"}}},
        {"a password moved from an unreadable entry", documentWith("{" + unreadable + "}", wrongKind), {anyWrite}, true,
         {"Bad/password"}, {{ProjectSecrets::entryKey(Bad, kPw), "pwBad"}}},
        {"a password the user changed goes under the copy's key",
         documentWith("{" + readable + "}", wrongKind), {save(project(P, QStringLiteral("newP")))}, true,
         {"P/password", "P/clientKeyPassword"},
         {{ProjectSecrets::entryKey(P, kPw), "newP"}, {QStringLiteral("<copy>:") + ProjectSecrets::entryKey(P, kKeyPw), "keyP"},
          {QStringLiteral("<copy>:") + ProjectSecrets::entryKey(P, kPw), "pwP"}}},
        {"an unreadable entry saved over on purpose", documentWith("{" + unreadable + "}"), {save(project(Bad, QStringLiteral("newBad")))},
         true, {"Bad/password"},
         {{ProjectSecrets::entryKey(Bad, kPw), "newBad"}, {QStringLiteral("<copy>:") + ProjectSecrets::entryKey(Bad, kPw), "pwBad"}}},
        {"an unreadable entry deleted", documentWith("{" + unreadable + "}"), {remove(project(Bad))}, true, {"Bad/password"},
         {{QStringLiteral("<copy>:") + ProjectSecrets::entryKey(Bad, kPw), "pwBad"}}},
        {"an unreadable entry whose password an earlier write moved, saved over", documentWith("{" + unreadable + "}"),
         {anyWrite, save(project(Bad))}, true, {}, {{QStringLiteral("<copy>:") + ProjectSecrets::entryKey(Bad, kPw), "pwBad"}}},
        {"without a secret store the copy is the document as it was", documentWith("{" + readable + "," + unreadable + "}", wrongKind),
         {anyWrite}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::SettingsSandbox fresh;
        fresh.secrets->available = c.secretStore;
        fresh.setDocument(QString::fromStdString(c.document));
        QString before;
        for (const auto& operation : c.operations) {
            // Overwritten in each round, so after the loop it is the document that the last
            // operation found. In the case with two operations the password is already gone from
            // it, and nothing remains to be blanked.
            before = fresh.document();
            runTask(operation());
        }

        const QStringList copies = backupKeys();
        // Exactly one copy is expected, even where a case runs two operations or moves several
        // passwords.
        ASSERT_EQ(copies.size(), 1);
        const QString copy = QSettings().value(copies[0]).toString();
        // With nothing to take out, the text itself is compared, so parsing and writing it again
        // would be noticed if it changed the form.
        if (c.blanked.isEmpty()) {
            EXPECT_EQ(copy, before);  // nothing taken out: the copy is the text as it was
        } else {
            ordered_json expected = ordered_json::parse(before.toStdString());
            for (const QString& path : c.blanked) {
                const QStringList parts = path.split(QLatin1Char('/'));
                // A path such as "P/password" names the project and the field. The value is
                // replaced where it stands, so the order of the keys stays.
                expected["projects"][parts[0].toStdString()]["mqttSettings"][parts[1].toStdString()] = "";
            }
            // Both sides are parsed in the ordered kind, where the order of keys counts as well as
            // their values.
            EXPECT_EQ(ordered_json::parse(copy.toStdString()), expected);
        }
        QHash<QString, QString> secrets;
        // The copy's key contains a part known only after the write, so the placeholder is
        // replaced here.
        for (const auto& [key, value] : c.secrets) secrets.insert(QString(key).replace(QStringLiteral("<copy>"), copies[0]), value);
        EXPECT_EQ(fresh.secrets->entries, secrets);
        // The whole file is searched, copy included. Without a secret store the list is empty and
        // nothing is searched, as the passwords are still in clear there.
        for (const QString& secret : secrets) EXPECT_FALSE(settingsFileBytes().contains(secret.toUtf8())) << secret.toStdString();
    }
}

TEST_F(LocalStoreTest, WithoutASecretStorePasswordsHeldInClearStayUntilOneTakesThem) {
    struct Case {
        const char* what;
        // No function means that the project is not saved at all and an unrelated value is written
        // instead.
        std::function<void(Project&)> edit;  // before saving the project as read
        QString nameAfter;
        // No value means that the password must be in neither place, not that it is left
        // unchecked.
        std::optional<QString> passwordAfter;  // in the document and after a restart
    };
    const QString plainPW = QStringLiteral("plainPW"), typedPW = QStringLiteral("typedPW");
    // A password that already was in clear stays, also under a new name, because dropping it would
    // lose it. One typed in now is not written in clear, and the old one is not kept in its stead,
    // so after a restart there is none.
    const std::vector<Case> cases{
        {"any write", nullptr, QStringLiteral("Old"), plainPW},
        {"saving the project as read", [](Project&) {}, QStringLiteral("Old"), plainPW},
        {"renaming it", [](Project& p) { p.name = QStringLiteral("New"); }, QStringLiteral("New"), plainPW},
        {"a password typed anew lives in memory only", [&](Project& p) { p.mqttSettings.password = typedPW; }, QStringLiteral("Old"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::SettingsSandbox fresh;
        fresh.secrets->available = false;
        // The fixture collects the lines of all rounds, so the count for this one has to begin at
        // zero.
        diagnosticLines.clear();
        int warned = 0;
        auto connection = QObject::connect(&ProjectSecrets::instance(), &ProjectSecrets::unavailable, [&] { ++warned; });
        fresh.setDocument(QString::fromStdString(
            documentWith("{\"Old\":" + storedProject("Old", R"(,"password":"plainPW","clientKeyPassword":"plainKey")") + "}")));

        if (c.edit) {
            Project p = runTask(LocalStore().getProjects()).at(0);
            c.edit(p);
            // The old name is given even when it did not change, which replaces the entry in
            // place.
            runTask(LocalStore().saveProject(p, QStringLiteral("Old")));
        } else {
            runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/r")));
        }
        // Two passwords are concerned and one warning comes, as in the other cases without a
        // secret store.
        EXPECT_EQ(warned, 1);
        QObject::disconnect(connection);
        EXPECT_EQ(diagnosticLines.filter(QStringLiteral("secret store")).size(), 1);
        for (const auto& line : diagnosticLines) {
            for (const QString& secret : {plainPW, typedPW, QStringLiteral("plainKey")}) EXPECT_FALSE(line.contains(secret));
        }
        const ordered_json settings = document()["projects"][c.nameAfter.toStdString()]["mqttSettings"];
        // A field that is not there gives null, and so does an expected value that is not set, so
        // one comparison serves both kinds of case.
        EXPECT_EQ(settings.value("password", ordered_json()), c.passwordAfter ? ordered_json(*c.passwordAfter) : ordered_json());
        // The client key password was not edited in any case, so it stays in clear even where the
        // other one was replaced.
        EXPECT_EQ(settings.value("clientKeyPassword", ordered_json()), "plainKey");
        // Checks the typed password on the bytes as well, since a copy or another key could hold
        // it.
        EXPECT_FALSE(settingsFileBytes().contains(typedPW.toUtf8()));
        EXPECT_TRUE(fresh.secrets->entries.isEmpty());

        // A new run reads them from the document as they were.
        ProjectSecrets::instance().reset();
        auto read = runTask(LocalStore().getProjects());
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name, c.nameAfter);
        // After the reset memory is empty, so what is read now is what the document alone can
        // give.
        EXPECT_EQ(read[0].mqttSettings.password, c.passwordAfter);
        EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("plainKey"));

        // The first write of a run with a secret store moves them there.
        ProjectSecrets::instance().reset();
        fresh.secrets->available = true;
        runTask(LocalStore().saveRecordingsFolder(QStringLiteral("/s")));
        // Both old passwords begin with "plain", so one search covers the two of them.
        EXPECT_FALSE(settingsFileBytes().contains("plain"));
        EXPECT_FALSE(document()["projects"][c.nameAfter.toStdString()]["mqttSettings"].contains("clientKeyPassword"));
        EXPECT_EQ(fresh.secrets->entries.value(ProjectSecrets::entryKey(c.nameAfter, kKeyPw)), QStringLiteral("plainKey"));
        // In the case of the newly typed password there is nothing to move: it was in memory only
        // and the reset dropped it.
        EXPECT_EQ(fresh.secrets->entries.contains(ProjectSecrets::entryKey(c.nameAfter, kPw)), c.passwordAfter.has_value());
        read = runTask(LocalStore().getProjects());
        ASSERT_EQ(read.size(), 1u);
        // The move changes where the password is kept, not what a caller reads.
        EXPECT_EQ(read[0].mqttSettings.password, c.passwordAfter);
        EXPECT_EQ(read[0].mqttSettings.clientKeyPassword, QStringLiteral("plainKey"));
    }
}

TEST_F(LocalStoreTest, OperationsIssuedTogetherAllLand) {
    // Each operation reads, changes and writes; without the one queue the
    // later writes would go over the earlier ones.
    auto all = [&]() -> QCoro::Task<> {
        // Separate objects on purpose: the queue has to be common to all stores and not belong to
        // one of them.
        LocalStore s1, s2, s3, s4;
        // A task starts at the call, so all four operations are under way before the first one is
        // awaited. Awaiting each at once would run them one after another and prove nothing.
        auto t1 = s1.saveProject(project(QStringLiteral("P1"), QStringLiteral("pw1")), std::nullopt);
        auto t2 = s2.saveProject(project(QStringLiteral("P2"), QStringLiteral("pw2")), std::nullopt);
        auto t3 = s3.savePlaybackOptions(QStringLiteral("rec"), ordered_json::parse(R"({"speed":2})"));
        auto t4 = s4.saveRecordingsFolder(QStringLiteral("/r"));
        co_await std::move(t1);
        co_await std::move(t2);
        co_await std::move(t3);
        co_await std::move(t4);
    };
    runTask(all());
    // P1 stands before P2, so the operations were also carried out in the order in which they were
    // issued.
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));
    EXPECT_EQ(document()["playbackOptions"]["rec"]["speed"], 2);
    EXPECT_EQ(document()["recordingsFolder"], "/r");
}

TEST_F(LocalStoreTest, NonAsciiNamesAndTextsSurviveThePreferencesFile) {
    // Besides the umlaut the name has the characters that mean something in an INI file: comma,
    // quotes, equals sign, brackets, semicolon and hash.
    Project p = project(QStringLiteral("Halle Süd, \"2\" = [x]; #1"));
    p.recentTopics << QStringLiteral("Wärme/€/日本");
    runTask(LocalStore().saveProject(p, std::nullopt));
    // Makes sure that the file copied below belongs to the sandbox and not to the user.
    EXPECT_TRUE(sandbox.settingsFile().startsWith(sandbox.dir.path()));

    // Read the file as another run would: a copy, parsed afresh.
    const QString copy = sandbox.dir.filePath(QStringLiteral("copy.conf"));
    ASSERT_TRUE(QFile::copy(sandbox.settingsFile(), copy));
    // Another path makes QSettings parse the file. Opening the original again could answer from
    // values that this process still has in memory.
    const QString text = QSettings(copy, QSettings::IniFormat).value(LocalStore::kKey).toString();
    // The name is also the key of the entry, so the lookup fails if either was changed on the way.
    const Project read = Project::fromJson(ordered_json::parse(text.toStdString())["projects"][p.name.toStdString()]);
    EXPECT_EQ(read.name, p.name);
    EXPECT_EQ(read.recentTopics, p.recentTopics);
}

TEST_F(LocalStoreTest, SeedScriptWritesADocumentThatOmbrixReads) {
    // When the variable is not set, the path starts at the root, no script is found there and the
    // test is skipped.
    const QString script = qEnvironmentVariable("OMBRIX_SOURCE_DIR") + QStringLiteral("/scripts/seed-localstore");
    if (!QFile::exists(script)) GTEST_SKIP() << "OMBRIX_SOURCE_DIR is not set";
    const QString conf = sandbox.settingsFile();
    // The folder may not exist yet, since nothing was stored in this sandbox so far.
    QDir().mkpath(QFileInfo(conf).path());
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file already has a group of another part of the application and an old document. The
        // script has to replace the one and leave the other.
        f.write("[MainWindow]\ngeometry=kept\n\n[General]\nlocalstore=old\n");
    }
    const QString json = sandbox.dir.filePath(QStringLiteral("seed.json"));
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The "d" is written as \x64 because a hex escape takes in every hex digit that follows,
        // so a plain d would become part of the byte before it. Quotes, a backslash and a comma
        // are in the values because JSON and the INI format each escape them in their own way.
        f.write(documentWith("{\"Halle S\xc3\xbc\x64 \\\"1\\\"\":" +
                             storedProject("Halle S\xc3\xbc\x64 \\\"1\\\"", R"(,"password":"back\\slash")") + "}",
                             R"(,"recordingsFolder":"/data/rec, 2")")
                    .c_str());
    }
    QProcess p;
    p.start(QStringLiteral("python3"), {script, json, conf});
    ASSERT_TRUE(p.waitForFinished(20000));
    // Shows the script's own error text when it fails, which the later checks could not explain.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const auto projects = runTask(LocalStore().getProjects());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, QStringLiteral("Halle Süd \"1\""));
    EXPECT_EQ(projects[0].mqttSettings.password, QStringLiteral("back\\slash"));
    // A comma in an unquoted INI value would make QSettings read a list, so this proves that the
    // script quoted it.
    EXPECT_EQ(runTask(LocalStore().getRecordingsFolder()), QStringLiteral("/data/rec, 2"));
    // The other group is still there, so the script did not simply write a new file.
    EXPECT_EQ(QSettings().value(QStringLiteral("MainWindow/geometry")).toString(), QStringLiteral("kept"));
}

// The document is written with each project's documentation straight from
// its record: the text is the tree's own, byte for byte.
TEST(LocalStoreDataText, IsTheTextOfTheTree) {
    // The data is filled so that each kind of content comes up: a text with an accent, free-form
    // JSON, a number with a fraction, and entries that are readable, repeated and rejected.
    LocalStoreData data = LocalStoreData::empty();
    data.recordingsFolder = QStringLiteral("/data/r\u00e9c");
    data.lastRecorderConfig = ordered_json{{"mode", "continuous"}};
    data.playbackOptions.emplace();
    data.playbackOptions->insert(QStringLiteral("id-1"), ordered_json{{"speed", 2.5}});
    LocalStoreData::ProjectEntry plain;
    plain.project = Project(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883, QStringLiteral("u"),
                                         QStringLiteral("secret")),
                            QStringLiteral("Plain"));
    // The documentation is what the direct writer treats in its own way, so it is taken from a
    // rich example, and one node also gets a review state.
    plain.project->documentation = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    plain.project->documentation.nodes.front()->review = DocReviewState::changed;
    plain.project->id = QStringLiteral("d3c0c8a2-0000-1000-8000-000000000001");
    plain.plainPassword = true;
    data.projects->insert(QStringLiteral("Plain"), plain);
    // The two entries differ in this flag alone, so the settings are compared in both of the forms
    // it leads to.
    LocalStoreData::ProjectEntry kept = plain;
    kept.plainPassword = false;
    // A lone surrogate has no UTF-8 form, so two names that differ as QString can turn into the
    // same key in the text. Their values differ as well, so it would show if the two ways of
    // writing settled such a clash differently.
    data.projects->insert(QStringLiteral("Kept \u00fc") + QChar(0xD800), kept);
    data.projects->insert(QStringLiteral("Kept \u00fc") + QChar(0xDC00), plain);
    LocalStoreData::ProjectEntry rejected;
    // Has no project, just the JSON as it was stored, which must come out unchanged by either way.
    rejected.stored = ordered_json{{"name", 3}};
    data.projects->insert(QStringLiteral("Rejected"), rejected);
    const std::string text = data.toJsonText();
    const std::string viaTree = data.toJson().dump();
    // Counts the leading characters that agree. Equal sizes and a count that reaches the end mean
    // that the texts are identical.
    std::size_t at = 0;
    while (at < text.size() && at < viaTree.size() && text[at] == viaTree[at]) ++at;
    EXPECT_EQ(text.size(), viaTree.size());
    // On a difference, prints up to 120 characters of both texts from 60 before the spot: with the
    // first difference at 200, those from 140 on. Printing all of it would be hard to read.
    EXPECT_EQ(at, viaTree.size()) << text.substr(at > 60 ? at - 60 : 0, 120) << "\n" << viaTree.substr(at > 60 ? at - 60 : 0, 120);
    // The rich example does not cover values that are not set, so the empty document is compared
    // too.
    EXPECT_EQ(LocalStoreData::empty().toJsonText(), LocalStoreData::empty().toJson().dump());
    // A record made without empty() is compared as well, since empty() already has a projects map,
    // as the inserts above rely on.
    LocalStoreData none;
    EXPECT_EQ(none.toJsonText(), none.toJson().dump());
}

}  // namespace local_store_test
