#pragma once

#include "app/common/utils/insertion_ordered_map.h"
#include "app/recorder/analysis/recording_analysis.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <coroutine>
#include <vector>
#include <memory>
#include <optional>

class RecordingLibrary;

// The result of an analysis still running, shared by every caller that asks
// for it. Awaiting it suspends until `complete`, which resumes every waiter
// in the order they came.
class PendingAnalysis {
public:
    bool done() const { return _done; }
    const std::shared_ptr<const RecordingAnalysis>& result() const { return _result; }

    void complete(std::shared_ptr<const RecordingAnalysis> result) {
        _result = std::move(result);
        _done = true;
        auto waiters = std::move(_waiters);
        for (std::coroutine_handle<> waiter : waiters) waiter.resume();
    }

    struct Awaiter {
        PendingAnalysis& pending;
        bool await_ready() const noexcept { return pending._done; }
        void await_suspend(std::coroutine_handle<> waiter) { pending._waiters.push_back(waiter); }
        std::shared_ptr<const RecordingAnalysis> await_resume() const { return pending._result; }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    bool _done = false;
    std::shared_ptr<const RecordingAnalysis> _result;
    std::vector<std::coroutine_handle<>> _waiters;
};

// Analyses recordings for the recorder screens, one current analysis at a
// time: asking for another recording supersedes the running one (it stops at
// its next check and gives none). Keeps the last three results, the
// progress of the current analysis and the user's gap threshold.
class RecordingAnalysisService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kCacheSize = 3;

    explicit RecordingAnalysisService(RecordingLibrary& library, QObject* parent = nullptr);
    ~RecordingAnalysisService() override;

    // The recording's analysis: the cached one, the running one for the same
    // recording, or a new one. Null when it failed or was superseded. Never
    // throws.
    QCoro::Task<std::shared_ptr<const RecordingAnalysis>> analysisOf(RecordingInfo info);
    // Whether this recording's analysis is the current one.
    bool isRunning(const RecordingInfo& info) const;

    // The threshold the user chose for every topic; none: each topic's default.
    const std::optional<std::chrono::microseconds>& gapThreshold() const { return _gapThreshold; }
    void setGapThreshold(std::optional<std::chrono::microseconds> threshold);
    // Progress of the current analysis, 0 to 1.
    double progress() const { return _progress; }

    // The finished analysis of the recording, or null.
    std::shared_ptr<const RecordingAnalysis> cached(const RecordingInfo& info) const;
    // The user's threshold, else the topic's default from the footer's summary.
    std::chrono::microseconds thresholdOf(const RecordingInfo& info, const QString& topic) const;
    // The topic's gaps longer than its threshold; none when not analysed.
    std::optional<QList<RecordingGap>> gapsOf(const RecordingInfo& info, const QString& topic) const;

    // "<id>|<file name>|<message count>".
    static QString _keyOf(const RecordingInfo& info);

Q_SIGNALS:
    // On every progress report, at the end of every analysis and when the
    // gap threshold is set.
    void changedEvent();

private:
    QCoro::Task<> _analyze(QString key, RecordingInfo info, std::shared_ptr<PendingAnalysis> pending);
    static QCoro::Task<std::shared_ptr<const RecordingAnalysis>> _wait(std::shared_ptr<PendingAnalysis> pending);

    RecordingLibrary& _library;
    InsertionOrderedMap<std::shared_ptr<const RecordingAnalysis>> _cache;
    std::optional<QString> _runningKey;
    std::shared_ptr<PendingAnalysis> _running;
    std::optional<std::chrono::microseconds> _gapThreshold;
    double _progress = 0;
    // Lets analyses still in progress notice that the service is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
