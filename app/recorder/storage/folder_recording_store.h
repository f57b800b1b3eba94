#pragma once

#include "app/recorder/storage/recording_store.h"

// The recording files of one folder of the file system: the regular files
// directly in it whose names end in ".mqttrec" in any case. The folder is
// made only when the first file is created; nothing is cached, so files
// added or removed outside the program are seen at the next call.
class FolderRecordingStore final : public RecordingStore {
public:
    static constexpr int kDeleteAttempts = 5;
    static constexpr int kDeleteBackoffMs = 200;  // times the attempt number

    // The path is kept exactly as given.
    explicit FolderRecordingStore(QString folder) : _folder(std::move(folder)) {}

    std::optional<QString> location() const override { return _folder; }
    QCoro::Task<QStringList> names() override;
    QCoro::Task<bool> exists(QString name) override;
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override;
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override;
    QCoro::Task<std::unique_ptr<RecordingFile>> openForReading(QString name) override;
    // Up to five attempts, waiting 200 ms × the attempt number between them;
    // the last error is passed on.
    QCoro::Task<> deleteFile(QString name) override;
    QCoro::Task<std::optional<DateTime>> modified(QString name) override;

    QString pathOf(const QString& name) const { return _folder + QLatin1Char('/') + name; }

private:
    QString _folder;
};
