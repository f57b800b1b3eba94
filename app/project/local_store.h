#pragma once

#include "app/project/local_store_data.h"
#include "app/common/utils/async_lock.h"
#include "app/common/utils/json_qt.h"
#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

// Reads and writes the preferences document "localstore" (QSettings, native
// format), which holds everything Ombrix remembers between runs apart from
// recordings and exported documents. The passwords of the projects live in
// the secret store (ProjectSecrets), never in what Ombrix writes. One that a
// document holds in clear (seeded, or written by an earlier version) is moved
// there at the next write; until a secret store takes it, it stays where it
// was written, so that it is not lost.
//
// Every operation first reads the whole document into `data`; those that
// change something end by writing it whole. The operations of all stores in
// the process form one queue: each one's read, change and write complete
// before the next one's read begins, in call order, so no change is lost.
//
// Make a new LocalStore for each use and keep it alive until the operation
// completes:  LocalStore store; auto projects = co_await store.getProjects();
class LocalStore {
public:
    static inline const QString kKey = QStringLiteral("localstore");
    // Prefix of the values that keep a document which could not be read in
    // full, copied aside before it is written over. The copy holds no
    // password that the secret store took: each is an empty text there, and
    // lives under its project's name or under the copy's own key
    // (ProjectSecrets::backupEntryKey).
    static inline const QString kBackupKeyPrefix = QStringLiteral("localstore.backup.");

    LocalStoreData data;

    // All readable stored projects in the document's order, their passwords
    // filled in.
    QCoro::Task<std::vector<Project>> getProjects();
    // Stores the project under its name (in place, or at the end); when
    // `previousName` is given and differs, the entry under it goes first.
    QCoro::Task<> saveProject(Project project, std::optional<QString> previousName);
    // Removes the entry under the project's name; returns the remaining
    // readable projects.
    QCoro::Task<std::vector<Project>> deleteProject(Project project);
    // The names of every stored entry, the unreadable ones included.
    QCoro::Task<QStringList> getStoredProjectNames();
    // The stored entries that cannot be read as projects, in the document's
    // order: each name with the reader's reason.
    QCoro::Task<std::vector<std::pair<QString, QString>>> getUnreadableProjects();

    QCoro::Task<std::optional<QString>> getRecordingsFolder();
    QCoro::Task<> saveRecordingsFolder(QString folder);
    QCoro::Task<std::optional<ordered_json>> getLastRecorderConfig();
    QCoro::Task<> saveLastRecorderConfig(ordered_json config);
    QCoro::Task<std::optional<ordered_json>> getPlaybackOptions(QString recordingId);
    QCoro::Task<> savePlaybackOptions(QString recordingId, ordered_json options);
    QCoro::Task<bool> getNewsletterSignupDoNotShow();
    QCoro::Task<> saveNewsletterSignupDoNotShow(bool doNotShow);

private:
    static AsyncLock& queue();

    // Replaces `data` by the stored document. A stored value that is not a
    // JSON object, or that holds values of the wrong kind, is reported once;
    // it is copied aside before the next write goes over it.
    void readDocument();
    // Moves passwords still held in clear into the secret store, then writes
    // the whole document (after a copy of the previous one, when needed).
    QCoro::Task<> writeDocument();
    // Every password held in clear that the secret store takes goes there:
    // those of readable entries as the entry's own, and those of unreadable
    // entries whose broker settings can be read that far under the entry's
    // name all the same, the rest of such an entry kept as it was.
    QCoro::Task<> movePasswordsHeldInClear();
    // The previous document as it is copied aside: every password it holds in
    // clear that is in the secret store (moved by this operation, or stored
    // now under the copy's key) is replaced by an empty text.
    QCoro::Task<QVariant> backupWithoutPasswords();
    // Stores a project's password and notes what reached the secret store.
    QCoro::Task<bool> storePassword(QString projectName, QString settingsKey, std::optional<QString> secret);
    // The key of this operation's copy of the previous document.
    QString backupKey();
    QCoro::Task<std::vector<Project>> readableProjects();
    // An unreadable entry that an operation replaces or removes is kept in
    // the copy of the document that the next write sets aside, and so are the
    // passwords that an earlier write moved out of it into the secret store.
    QCoro::Task<> keepAsideWhenUnreadable(QString name);

    QVariant _storedValue;
    bool _backupNeeded = false;
    QString _backupKey;
    // What this operation put into the secret store: entry key -> password.
    QHash<QString, QString> _inSecretStore;
};
