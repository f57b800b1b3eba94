/*
 * Loads the preferences document, lets one operation read or change it, and keeps project
 * passwords in step with the secret store. An operation holds the lock from queue() until it
 * returns, calls readDocument to fill `data` and the private fields, and, if it changes something,
 * ends in writeDocument. The private fields carry state from the read to that write: the raw
 * stored value, whether and under which key it must be copied aside, and which passwords reached
 * the secret store meanwhile. Calling writeDocument without readDocument first would write over
 * the stored document with whatever `data` happened to hold.
 */
#include "app/project/local_store.h"

#include "app/project/project_secrets.h"
#include "app/common/utils/date_time.h"
#include "app/common/utils/diagnostics.h"
#include "app/common/utils/json_text_parser.h"
#include "vlm_kit/src/service/errors.h"

#include <QSet>
#include <QSettings>

namespace {

// Each problem of the stored document is reported once per run.
void reportOnce(const QString& problem) {
    // The full problem text is the key, so the same fault in two projects is reported twice, since
    // their names differ. The set has no lock of its own; it is reached only through readDocument,
    // which the operations enter while holding queue().
    static QSet<QString> reported;
    if (reported.contains(problem)) return;
    reported.insert(problem);
    writeDiagnostic(QStringLiteral("Local store: %1").arg(problem));
}

[[noreturn]] void preferencesFailed(const QSettings& settings, const char* doing) {
    const QString why = settings.status() == QSettings::FormatError ? QStringLiteral("the file is damaged")
                                                                      : QStringLiteral("access denied");
    throw VlmError(QStringLiteral("Cannot %1 the preferences %2: %3")
                       .arg(QLatin1String(doing), settings.fileName(), why));
}

const QStringList& passwordKeys() {
    static const QStringList keys{ProjectSecrets::kPassword, ProjectSecrets::kClientKeyPassword};
    return keys;
}

// The broker settings of a stored project entry, when the entry is an object
// that holds them as one.
ordered_json* storedSettings(ordered_json& entry) {
    // The result points into `entry` and is good only while that object lives and its settings
    // member stays in place. Null covers an entry that is no object, one without settings, and
    // settings of another kind.
    if (!entry.is_object()) return nullptr;
    auto it = entry.find("mqttSettings");
    return it != entry.end() && it->is_object() ? &*it : nullptr;
}

// A password held in clear in stored broker settings: a text that is not
// empty. A value of another kind is no password Ombrix can read; it stays.
std::optional<QString> clearPassword(const ordered_json* settings, const QString& key) {
    // Accepts the null that storedSettings returns, so callers can chain the two without a check
    // of their own.
    if (!settings) return std::nullopt;
    auto it = settings->find(key.toStdString());
    if (it == settings->end() || !it->is_string()) return std::nullopt;
    QString secret = it->get<QString>();
    if (secret.isEmpty()) return std::nullopt;
    return secret;
}

}  // namespace

// One lock for the whole process, created at first use. It must stay shared rather than belong to
// an instance, because each use makes its own LocalStore and all of them write the same document.
AsyncLock& LocalStore::queue() {
    static AsyncLock lock;
    return lock;
}

void LocalStore::readDocument() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) preferencesFailed(settings, "read");
    _storedValue = settings.value(kKey);
    _backupNeeded = false;
    _backupKey.clear();
    _inSecretStore.clear();
    // A missing value or an empty text is a first run, not damage: it yields the default content
    // without a problem and without a copy at the next write.
    if (!_storedValue.isValid() || (_storedValue.typeId() == QMetaType::QString && _storedValue.toString().isEmpty())) {
        data = LocalStoreData::empty();
        return;
    }
    QStringList problems;
    bool dropped = false;
    // A value that is not a text leaves `text` empty here and is caught by the type test below;
    // the raw QVariant stays in _storedValue, so the copy set aside keeps it as it was.
    const QString text = _storedValue.typeId() == QMetaType::QString ? _storedValue.toString() : QString();
    // ordered_json's own reader looks up every key by a linear scan, which is
    // quadratic on a project with many topic colours.
    const std::optional<ordered_json> json = JsonTextParser::parse(text.toStdString());
    if (_storedValue.typeId() != QMetaType::QString || !json || !json->is_object()) {
        problems << QStringLiteral("the stored document is not a JSON object; it is read as empty and kept aside at the next write");
        data = LocalStoreData::empty();
        dropped = true;
    } else {
        data = LocalStoreData::fromJson(*json, problems, dropped);
    }
    for (const QString& p : problems) reportOnce(p);
    // A rejected project entry does not count as dropped, since it is written back as stored. Such
    // a document is copied aside only when keepAsideWhenUnreadable finds that the entry itself is
    // about to go.
    _backupNeeded = dropped;
}

// The key is chosen once per operation and then remembered, because the secrets filed under
// backupEntryKey and the copy in the preferences must carry the same one. writeDocument clears it
// after a successful write.
QString LocalStore::backupKey() {
    if (_backupKey.isEmpty()) {
        QSettings settings;
        const QString stamp = DateTime::nowUtc().toIso8601String().remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        QString key = kBackupKeyPrefix + stamp;
        // Two copies with the same stamp must not overwrite each other: the first is
        // "localstore.backup.<stamp>", the next ends in ".2", the one after in ".3".
        for (int n = 2; settings.contains(key); ++n) key = kBackupKeyPrefix + stamp + QLatin1Char('.') + QString::number(n);
        _backupKey = key;
    }
    return _backupKey;
}

// Must run before the entry is replaced or removed and before new passwords are stored under its
// name, as it reads both. It does nothing for a missing or readable entry.
QCoro::Task<> LocalStore::keepAsideWhenUnreadable(QString name) {
    if (!data.projects) co_return;
    const auto* entry = data.projects->find(name);
    if (!entry || entry->isReadable()) co_return;
    _backupNeeded = true;
    // The operation is about to replace or remove what the secret store holds
    // under this name: what it holds for the entry follows the copy. A
    // password still in clear in the entry is in the copy already.
    ordered_json stored = entry->stored;
    // Points into the local copy `stored`, not into `data`, so it holds across the co_awaits
    // below.
    const ordered_json* settings = storedSettings(stored);
    auto& secrets = ProjectSecrets::instance();
    for (const QString& key : passwordKeys()) {
        if (clearPassword(settings, key)) continue;
        const std::optional<QString> secret = co_await secrets.read(name, key);
        if (secret && !secret->isEmpty()) co_await secrets.storeUnder(ProjectSecrets::backupEntryKey(backupKey(), name, key), *secret);
    }
}

QCoro::Task<bool> LocalStore::storePassword(QString projectName, QString settingsKey, std::optional<QString> secret) {
    const bool stored = co_await ProjectSecrets::instance().store(projectName, settingsKey, secret);
    // backupWithoutPasswords later compares against this note, so only a text that the store
    // really took may be entered. An empty or absent secret leaves no note.
    if (stored && secret && !secret->isEmpty()) _inSecretStore.insert(ProjectSecrets::entryKey(projectName, settingsKey), *secret);
    co_return stored;
}

QCoro::Task<> LocalStore::movePasswordsHeldInClear() {
    for (const QString& name : data.projects->keys()) {
        auto* entry = data.projects->find(name);
        if (entry->project) {
            if (entry->plainPassword) {
                const bool moved = co_await storePassword(name, ProjectSecrets::kPassword, entry->project->mqttSettings.password);
                // The flag falls only when the store took the password; otherwise it stays up and
                // toJsonText writes the password out again. The entry is looked up afresh after
                // each co_await instead of keeping a pointer over the suspension.
                data.projects->find(name)->plainPassword = !moved;
            }
            entry = data.projects->find(name);
            if (entry->plainClientKeyPassword) {
                const bool moved =
                    co_await storePassword(name, ProjectSecrets::kClientKeyPassword, entry->project->mqttSettings.clientKeyPassword);
                data.projects->find(name)->plainClientKeyPassword = !moved;
            }
            continue;
        }
        for (const QString& key : passwordKeys()) {
            const std::optional<QString> secret = clearPassword(storedSettings(data.projects->find(name)->stored), key);
            if (!secret) continue;
            if (co_await storePassword(name, key, *secret)) {
                // Erased only after the store took it. The member disappears from the unreadable
                // entry for good, which is why keepAsideWhenUnreadable reads the secret store when
                // such an entry is replaced later.
                storedSettings(data.projects->find(name)->stored)->erase(key.toStdString());
            }
        }
    }
}

QCoro::Task<QVariant> LocalStore::backupWithoutPasswords() {
    if (_storedValue.typeId() != QMetaType::QString) co_return _storedValue;
    // Parses the raw stored text again instead of using `data`, which the operation has already
    // changed and from which passwords may have been erased.
    std::optional<ordered_json> parsed = JsonTextParser::parse(_storedValue.toString().toStdString());
    if (!parsed || !parsed->is_object()) co_return _storedValue;
    ordered_json& document = *parsed;
    auto projects = document.find("projects");
    if (projects == document.end() || !projects->is_object()) co_return _storedValue;
    bool changed = false;
    for (auto it = projects->begin(); it != projects->end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        ordered_json* settings = storedSettings(it.value());
        for (const QString& key : passwordKeys()) {
            const std::optional<QString> secret = clearPassword(settings, key);
            if (!secret) continue;
            const auto moved = _inSecretStore.constFind(ProjectSecrets::entryKey(name, key));
            // The value is compared, not just the key. If the old document holds "a" and the
            // project is being saved with "b", the store has "b" under that name; "a" differs, so
            // it is filed under the copy's own key instead of being blanked and lost.
            bool inSecretStore = moved != _inSecretStore.cend() && *moved == *secret;
            if (!inSecretStore) {
                inSecretStore = co_await ProjectSecrets::instance().storeUnder(
                    ProjectSecrets::backupEntryKey(backupKey(), name, key), *secret);
            }
            // No store took it, so the copy keeps this password in clear as its only remaining
            // place.
            if (!inSecretStore) continue;
            (*settings)[key.toStdString()] = "";
            changed = true;
        }
    }
    // Without a replaced password the original value is returned untouched, so its text is not
    // reformatted by a dump.
    co_return changed ? QVariant(QString::fromStdString(document.dump())) : _storedValue;
}

QCoro::Task<> LocalStore::writeDocument() {
    // Has to precede toJsonText, which decides by the flags lowered here what to leave out, and
    // backupWithoutPasswords, which relies on the notes that storePassword makes.
    if (data.projects) co_await movePasswordsHeldInClear();
    const std::string text = data.toJsonText();
    QVariant backup;
    if (_backupNeeded) backup = co_await backupWithoutPasswords();

    QSettings settings;
    if (_backupNeeded) {
        const QString key = backupKey();
        // The copy is set before the main key is overwritten, and both go out with the same sync.
        settings.setValue(key, backup);
        writeDiagnostic(QStringLiteral("Local store: the previous document is kept as \"%1\"").arg(key));
    }
    settings.setValue(kKey, QString::fromStdString(text));
    // setValue alone may defer the writing; sync forces it, so that the status checked next tells
    // whether the document was written.
    settings.sync();
    if (settings.status() != QSettings::NoError) preferencesFailed(settings, "write");
    // Brings the state level with what is now stored, so that another write by this object would
    // not copy the same old document aside again.
    _storedValue = QString::fromStdString(text);
    _backupNeeded = false;
    _backupKey.clear();
    _inSecretStore.clear();
}

QCoro::Task<std::vector<Project>> LocalStore::readableProjects() {
    std::vector<Project> out;
    if (!data.projects) co_return out;
    for (const auto& [name, entry] : *data.projects) {
        if (!entry.project) continue;
        Project p = *entry.project;
        // With the flag up, the password came from the document and is already in `p`; the secret
        // store is asked only for the others.
        if (!entry.plainPassword) {
            p.mqttSettings.password = co_await ProjectSecrets::instance().read(name, ProjectSecrets::kPassword);
        }
        if (!entry.plainClientKeyPassword) {
            p.mqttSettings.clientKeyPassword = co_await ProjectSecrets::instance().read(name, ProjectSecrets::kClientKeyPassword);
        }
        out.push_back(std::move(p));
    }
    co_return out;
}

QCoro::Task<std::vector<Project>> LocalStore::getProjects() {
    auto guard = co_await queue().acquire();
    readDocument();
    co_return co_await readableProjects();
}

QCoro::Task<> LocalStore::saveProject(Project project, std::optional<QString> previousName) {
    auto guard = co_await queue().acquire();
    readDocument();
    // `projects` is none when the document had null, nothing or a wrong kind there; a save then
    // starts from an empty map.
    if (!data.projects) data.projects.emplace();
    const bool renamed = previousName && *previousName != project.name;
    co_await keepAsideWhenUnreadable(project.name);
    if (renamed) co_await keepAsideWhenUnreadable(*previousName);

    // A password that the replaced entry holds in clear and the project still
    // has is moved like any other held in clear: it stays in the document
    // until a secret store takes it. A new one never goes there.
    const QString name = project.name;
    const LocalStoreData::ProjectEntry* replaced = renamed ? data.projects->find(*previousName) : nullptr;
    // Without a rename, or when nothing is stored under the previous name, the entry under the
    // project's own name is the one replaced.
    if (!replaced) replaced = data.projects->find(name);
    LocalStoreData::ProjectEntry entry;
    if (replaced && replaced->project) {
        const MqttSettings& before = replaced->project->mqttSettings;
        // The flag survives only for an unchanged password. If "a" is held in clear and the
        // project arrives with "a", it stays up and writeDocument tries the move; with "b" it is
        // down, and "b" goes to the store below and never into the document.
        entry.plainPassword = replaced->plainPassword && before.password == project.mqttSettings.password;
        entry.plainClientKeyPassword =
            replaced->plainClientKeyPassword && before.clientKeyPassword == project.mqttSettings.clientKeyPassword;
    }
    // A project is given its id when it is first written and keeps it: one
    // that comes without (a new project, or one read from an entry without
    // an id) takes the id of the entry it replaces.
    if (!project.id) project.id = replaced && replaced->project && replaced->project->id ? *replaced->project->id : VlmBaseModel::newId();
    // `replaced` may point at the entry removed here, so everything needed from it has to be read
    // above this line.
    if (renamed) data.projects->remove(*previousName);
    // Copied out now because `project` and then `entry` are moved from before the passwords are
    // stored.
    const auto password = project.mqttSettings.password;
    const auto keyPassword = project.mqttSettings.clientKeyPassword;
    const bool passwordInClear = entry.plainPassword, keyPasswordInClear = entry.plainClientKeyPassword;
    entry.project = std::move(project);
    data.projects->insert(name, std::move(entry));

    if (!passwordInClear) co_await storePassword(name, ProjectSecrets::kPassword, password);
    if (!keyPasswordInClear) co_await storePassword(name, ProjectSecrets::kClientKeyPassword, keyPassword);
    co_await writeDocument();
    if (renamed) {
        auto& secrets = ProjectSecrets::instance();
        // The old name's secrets go only after the document without that entry is written. If the
        // write throws, the stored document still has the old entry and its passwords are still
        // there.
        co_await secrets.remove(*previousName, ProjectSecrets::kPassword);
        co_await secrets.remove(*previousName, ProjectSecrets::kClientKeyPassword);
    }
}

QCoro::Task<std::vector<Project>> LocalStore::deleteProject(Project project) {
    auto guard = co_await queue().acquire();
    readDocument();
    co_await keepAsideWhenUnreadable(project.name);
    // Tells whether there was an entry at all; for an unknown name the secret store is left alone,
    // though the document is still written.
    const bool existed = data.projects && data.projects->remove(project.name);
    co_await writeDocument();
    if (existed) {
        co_await ProjectSecrets::instance().remove(project.name, ProjectSecrets::kPassword);
        co_await ProjectSecrets::instance().remove(project.name, ProjectSecrets::kClientKeyPassword);
    }
    co_return co_await readableProjects();
}

QCoro::Task<QStringList> LocalStore::getStoredProjectNames() {
    auto guard = co_await queue().acquire();
    readDocument();
    QStringList names;
    if (data.projects) {
        for (const auto& name : data.projects->keys()) names << name;
    }
    co_return names;
}

QCoro::Task<std::vector<std::pair<QString, QString>>> LocalStore::getUnreadableProjects() {
    auto guard = co_await queue().acquire();
    readDocument();
    std::vector<std::pair<QString, QString>> out;
    if (data.projects) {
        // Reads the reason that fromJson noted in this very read, so the list reflects the
        // document as stored now.
        for (const auto& [name, entry] : *data.projects) {
            if (!entry.isReadable()) out.emplace_back(name, entry.problem);
        }
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> LocalStore::getRecordingsFolder() {
    auto guard = co_await queue().acquire();
    readDocument();
    co_return data.recordingsFolder;
}

QCoro::Task<> LocalStore::saveRecordingsFolder(QString folder) {
    auto guard = co_await queue().acquire();
    readDocument();
    data.recordingsFolder = std::move(folder);
    co_await writeDocument();
}

QCoro::Task<std::optional<ordered_json>> LocalStore::getLastRecorderConfig() {
    auto guard = co_await queue().acquire();
    readDocument();
    co_return data.lastRecorderConfig;
}

QCoro::Task<> LocalStore::saveLastRecorderConfig(ordered_json config) {
    auto guard = co_await queue().acquire();
    readDocument();
    data.lastRecorderConfig = std::move(config);
    co_await writeDocument();
}

QCoro::Task<std::optional<ordered_json>> LocalStore::getPlaybackOptions(QString recordingId) {
    auto guard = co_await queue().acquire();
    readDocument();
    if (!data.playbackOptions) co_return std::nullopt;
    co_return data.playbackOptions->value(recordingId);
}

QCoro::Task<> LocalStore::savePlaybackOptions(QString recordingId, ordered_json options) {
    auto guard = co_await queue().acquire();
    readDocument();
    if (!data.playbackOptions) data.playbackOptions.emplace();
    data.playbackOptions->insert(recordingId, std::move(options));
    co_await writeDocument();
}

QCoro::Task<bool> LocalStore::getNewsletterSignupDoNotShow() {
    auto guard = co_await queue().acquire();
    readDocument();
    // A flag that is missing, null or of the wrong kind counts as false, so the sign-up is not
    // suppressed.
    co_return data.newsletterSignpDoNotShow.value_or(false);
}

QCoro::Task<> LocalStore::saveNewsletterSignupDoNotShow(bool doNotShow) {
    auto guard = co_await queue().acquire();
    readDocument();
    data.newsletterSignpDoNotShow = doNotShow;
    co_await writeDocument();
}
