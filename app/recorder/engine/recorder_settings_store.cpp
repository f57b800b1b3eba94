/*
 * Converts recorder settings between their typed form and the JSON that LocalStore keeps. Each
 * call creates its own store, so the methods share no state here and need no order among
 * themselves. Reading awaits the stored JSON, then parses it; saving converts with toJson first
 * and completes once the store's task has.
 */
#include "app/recorder/engine/recorder_settings_store.h"

#include "app/project/local_store.h"
#include "vlm_kit/src/service/errors.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecorderSettings, "ombrix.recorder.settings", QtInfoMsg)

QCoro::Task<std::optional<RecorderConfig>> RecorderSettingsStore::lastRecorderConfig() {
    LocalStore store;
    QCoro::Task<std::optional<ordered_json>> reading = store.getLastRecorderConfig();
    const std::optional<ordered_json> stored = co_await std::move(reading);
    if (!stored) co_return std::nullopt;
    // Only a VlmError from parsing becomes none. The read itself stands outside the try, so an
    // exception from the store reaches the caller.
    try {
        co_return RecorderConfig::fromJson(*stored);
    } catch (const VlmError& e) {
        qCDebug(lcRecorderSettings).noquote() << QStringLiteral("The last recorder configuration does not read: %1").arg(e.message());
    }
    co_return std::nullopt;
}

QCoro::Task<> RecorderSettingsStore::saveLastRecorderConfig(RecorderConfig config) {
    LocalStore store;
    QCoro::Task<> saving = store.saveLastRecorderConfig(config.toJson());
    // The store is a local of this coroutine, so it outlives the task awaited here.
    co_await std::move(saving);
}

QCoro::Task<std::optional<PlaybackOptions>> RecorderSettingsStore::playbackOptions(QString recordingId) {
    LocalStore store;
    QCoro::Task<std::optional<ordered_json>> reading = store.getPlaybackOptions(recordingId);
    const std::optional<ordered_json> stored = co_await std::move(reading);
    if (!stored) co_return std::nullopt;
    try {
        co_return PlaybackOptions::fromJson(*stored);
    } catch (const VlmError& e) {
        qCDebug(lcRecorderSettings).noquote()
            << QStringLiteral("The playback options of %1 do not read: %2").arg(recordingId, e.message());
    }
    co_return std::nullopt;
}

QCoro::Task<> RecorderSettingsStore::savePlaybackOptions(QString recordingId, PlaybackOptions options) {
    LocalStore store;
    QCoro::Task<> saving = store.savePlaybackOptions(recordingId, options.toJson());
    co_await std::move(saving);
}
