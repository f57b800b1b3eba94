/*
 * Runs analyses in the background and hands one result to everyone who asks for it. A request is
 * answered from the cache, joins the run in progress for the same key, or starts a new run. That
 * run goes on by itself and delivers through a shared PendingAnalysis, so callers wait on that
 * object and not on the service. `_runningKey` names the current run and doubles as the cancel
 * signal for an older one.
 */
#include "app/recorder/analysis/recording_analysis_service.h"

#include "app/recorder/analysis/recording_analyzer.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_library.h"

#include <exception>

RecordingAnalysisService::RecordingAnalysisService(RecordingLibrary& library, QObject* parent)
    : QObject(parent), _library(library) {}

// Suspended analyses hold their own copy of this pointer, so they can still read the flag once the
// members are gone.
RecordingAnalysisService::~RecordingAnalysisService() { *_alive = false; }

QString RecordingAnalysisService::_keyOf(const RecordingInfo& info) {
    return info.header.id + QLatin1Char('|') + info.file + QLatin1Char('|') + QString::number(info.footer.summary.messages);
}

QCoro::Task<std::shared_ptr<const RecordingAnalysis>> RecordingAnalysisService::analysisOf(RecordingInfo info) {
    const QString key = _keyOf(info);
    if (const auto* hit = _cache.find(key)) co_return *hit;
    if (_runningKey == key && _running) co_return co_await _wait(_running);
    // The new key makes the cancel test of a run for another recording true. Key and `_running`
    // are set before the call because `_analyze` runs at once up to its first suspension.
    _runningKey = key;
    _progress = 0;
    auto pending = std::make_shared<PendingAnalysis>();
    _running = pending;
    _analyze(key, std::move(info), pending);
    co_return co_await _wait(pending);
}

// Takes the pointer by value: the coroutine then keeps the pending result alive after `_running`
// is reset.
QCoro::Task<std::shared_ptr<const RecordingAnalysis>> RecordingAnalysisService::_wait(std::shared_ptr<PendingAnalysis> pending) {
    std::shared_ptr<const RecordingAnalysis> result = co_await *pending;
    co_return result;
}

QCoro::Task<> RecordingAnalysisService::_analyze(QString key, RecordingInfo info, std::shared_ptr<PendingAnalysis> pending) {
    const std::shared_ptr<bool> alive = _alive;
    std::shared_ptr<const RecordingAnalysis> result;
    std::unique_ptr<RecordingReader> reader;
    try {
        reader = co_await _library.open(info);
        // `*alive` is tested first, since `_runningKey` may be read only while the service exists.
        auto isCancelled = [this, alive, key] { return !*alive || _runningKey != key; };
        auto onProgress = [this, alive](double fraction) {
            if (!*alive) return;
            _progress = fraction;
            Q_EMIT changedEvent();
        };
        std::optional<RecordingAnalysis> analysis = co_await RecordingAnalyzer::analyze(*reader, isCancelled, onProgress);
        if (analysis) result = std::make_shared<const RecordingAnalysis>(std::move(*analysis));
    } catch (const std::exception&) {
        // A recording that cannot be opened or read has no analysis; the
        // screens show that it failed.
        result = nullptr;
    }
    // Closing happens here because `co_await` is not allowed inside a catch handler; a cancelled
    // or failed run closes its reader here too.
    if (reader) {
        try {
            co_await reader->close();
        } catch (const std::exception&) {
        }
    }
    if (*alive) {
        // If another recording has taken over, its key and pending result stay.
        if (_runningKey == key) {
            _runningKey.reset();
            _running.reset();
        }
        // A null result is not cached, so the next request tries again.
        if (result) {
            _cache.remove(key);
            _cache.insert(key, result);
            while (_cache.size() > kCacheSize) _cache.remove(_cache.entryAt(0).first);
        }
        Q_EMIT changedEvent();
    }
    // Completed after failure, cancelling and destruction of the service as well; otherwise the
    // waiters would stay suspended.
    pending->complete(std::move(result));
}

bool RecordingAnalysisService::isRunning(const RecordingInfo& info) const { return _runningKey == _keyOf(info); }

void RecordingAnalysisService::setGapThreshold(std::optional<std::chrono::microseconds> threshold) {
    _gapThreshold = threshold;
    Q_EMIT changedEvent();
}

std::shared_ptr<const RecordingAnalysis> RecordingAnalysisService::cached(const RecordingInfo& info) const {
    if (const auto* hit = _cache.find(_keyOf(info))) return *hit;
    return nullptr;
}

std::chrono::microseconds RecordingAnalysisService::thresholdOf(const RecordingInfo& info, const QString& topic) const {
    if (_gapThreshold) return *_gapThreshold;
    return RecordingAnalysis::defaultGapThreshold(info.footer.summary.perTopic.find(topic));
}

std::optional<QList<RecordingGap>> RecordingAnalysisService::gapsOf(const RecordingInfo& info, const QString& topic) const {
    const std::shared_ptr<const RecordingAnalysis> analysis = cached(info);
    // No value means not analysed; an empty list means no gap exceeds the threshold.
    if (!analysis) return std::nullopt;
    return analysis->gapsOf(topic, thresholdOf(info, topic));
}
