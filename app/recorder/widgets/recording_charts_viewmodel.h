#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_path.h"
#include "app/common/utils/map_position.h"
#include "app/messages/topic_color.h"
#include "app/recorder/analysis/value_selector.h"
#include "app/recorder/analysis/value_series.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/widgets/interval_bins.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class RecordingAnalysis;
class RecordingAnalysisService;
class RecordingLibrary;
class TopicSummary;

// The charts tab: one topic's values over time (the whole payload or the
// number at a JSON path) with their figures and the topic's interval
// histogram, or its track of positions. Picks good defaults from the
// recording's summary and its analysis, and loads each choice of topic,
// mode, value, paths and range once: only the newest load is applied.
class RecordingChartsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording tabs")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)
    Q_PROPERTY(QStringList topics READ topics NOTIFY changed)
    Q_PROPERTY(QString topic READ topicText NOTIFY changed)
    Q_PROPERTY(bool hasTopic READ hasTopic NOTIFY changed)
    Q_PROPERTY(bool positionsMode READ positionsMode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The value choices as texts, and the index of the current one.
    Q_PROPERTY(QStringList selectorTexts READ selectorTexts NOTIFY changed)
    Q_PROPERTY(int selectorIndex READ selectorIndex NOTIFY changed)
    Q_PROPERTY(bool topicHasCoordinates READ topicHasCoordinates NOTIFY changed)
    Q_PROPERTY(bool canShowTrack READ canShowTrack NOTIFY changed)
    // The path choices of a track: "–" first, then the numeric paths.
    Q_PROPERTY(QStringList pathTexts READ pathTexts NOTIFY changed)
    Q_PROPERTY(int latitudeIndex READ latitudeIndex NOTIFY changed)
    Q_PROPERTY(int longitudeIndex READ longitudeIndex NOTIFY changed)
    Q_PROPERTY(bool hasSeries READ hasSeries NOTIFY changed)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY changed)
    // {count, min, max, avg, skipped} as texts; skipped empty when none.
    Q_PROPERTY(QVariantMap figures READ figures NOTIFY changed)
    // The value axis's range and the three lines, and the time axis's
    // range in ms since the epoch.
    Q_PROPERTY(double valueMin READ valueMin NOTIFY changed)
    Q_PROPERTY(double valueMax READ valueMax NOTIFY changed)
    Q_PROPERTY(double valueMean READ valueMean NOTIFY changed)
    Q_PROPERTY(double axisMin READ axisMin NOTIFY changed)
    Q_PROPERTY(double axisMax READ axisMax NOTIFY changed)
    Q_PROPERTY(QDateTime timeMin READ timeMin NOTIFY changed)
    Q_PROPERTY(QDateTime timeMax READ timeMax NOTIFY changed)
    Q_PROPERTY(QString timeFormat READ timeFormat NOTIFY changed)
    Q_PROPERTY(QColor topicColor READ topicColor NOTIFY changed)
    // The histogram's bars: [{label, count, span}], from the exact intervals
    // once the analysis holds them, else from the summary's buckets.
    Q_PROPERTY(QVariantList histogramBars READ histogramBars NOTIFY changed)
    // "n intervals from a to b" under the histogram; empty without intervals.
    Q_PROPERTY(QString histogramCaption READ histogramCaption NOTIFY changed)
    Q_PROPERTY(double histogramMax READ histogramMax NOTIFY changed)
    // The track: [{latitude, longitude}], and the key that names its map.
    Q_PROPERTY(QVariantList trackPositions READ trackPositions NOTIFY changed)
    Q_PROPERTY(int trackSize READ trackSize NOTIFY changed)
    Q_PROPERTY(QString trackKey READ trackKey NOTIFY changed)

public:
    enum class ChartMode { numbers, positions };

    struct Dependencies {
        RecordingLibrary* library = nullptr;
        RecordingAnalysisService* analysis = nullptr;
    };

    explicit RecordingChartsViewmodel(QObject* parent = nullptr);
    explicit RecordingChartsViewmodel(Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingChartsViewmodel() override;

    QCoro::Task<> show(RecordingInfo recording, std::optional<qint64> rangeStart, std::optional<qint64> rangeEnd);
    QCoro::Task<> setTopic(QString topic);
    QCoro::Task<> setMode(ChartMode mode);
    QCoro::Task<> setSelector(ValueSelector selector);
    QCoro::Task<> setLatitude(std::optional<JsonPath> path);
    QCoro::Task<> setLongitude(std::optional<JsonPath> path);
    QCoro::Task<> applyPath();
    void dispose() override;

    // For the screens.
    Q_INVOKABLE void chooseTopic(const QString& topic);
    Q_INVOKABLE void choosePositions(bool positions);
    Q_INVOKABLE void chooseSelector(int index);
    Q_INVOKABLE void chooseLatitude(int index);
    Q_INVOKABLE void chooseLongitude(int index);
    Q_INVOKABLE void applyTypedPath();
    // Replaces the points of a chart kit's XY series with the series'.
    Q_INVOKABLE void fillSeries(QObject* series) const;

    // --- State ---
    FormGroup* form() const { return _form; }
    bool hasRecording() const { return _recording.has_value(); }
    const std::optional<QString>& topic() const { return _topic; }
    QString topicText() const { return _topic.value_or(QString()); }
    bool hasTopic() const { return _topic.has_value(); }
    ChartMode mode() const { return _mode; }
    bool positionsMode() const { return _mode == ChartMode::positions; }
    const ValueSelector& selector() const { return _selector; }
    const std::optional<JsonPath>& latitudePath() const { return _latitude; }
    const std::optional<JsonPath>& longitudePath() const { return _longitude; }
    const std::optional<ValueSeries>& series() const { return _series; }
    const std::optional<QList<MapPosition>>& track() const { return _track; }
    const std::optional<QString>& loadingKey() const { return _loadingKey; }
    const std::optional<QString>& loadedKey() const { return _loadedKey; }
    bool loading() const { return _loadingKey.has_value(); }
    // How many loads read the recording (for the tests of what is loaded again).
    int loadsStarted() const { return _loadsStarted; }

    // --- Derived values ---
    QStringList topics() const;
    const TopicSummary* topicSummary() const;
    bool topicHasNumbers() const;
    bool topicHasCoordinates() const;
    bool canShowTrack() const;
    std::vector<JsonPath> jsonPaths() const;
    QList<ValueSelector> selectors() const;
    QList<qint64> histogram() const;
    TopicColor colorOf(const QString& topic) const;
    DateTime timeAt(qint64 offsetMicros) const;
    QString loadKey() const;

    // The topic charted by default: the first with numbers, else with JSON, else the first.
    std::optional<QString> _defaultTopic() const;
    void _pickDefaults();
    // A member name's lower-case text; empty for an index or no segment.
    static QString _lastName(const JsonPath& path);
    // "#,##0.###" in English.
    static QString numberText(double value);

    QStringList selectorTexts() const;
    int selectorIndex() const;
    QStringList pathTexts() const;
    int latitudeIndex() const;
    int longitudeIndex() const;
    bool hasSeries() const { return _series && !_series->points.isEmpty(); }
    int pointCount() const { return _series ? int(_series->points.size()) : 0; }
    QVariantMap figures() const;
    double valueMin() const;
    double valueMax() const;
    double valueMean() const;
    double axisMin() const;
    double axisMax() const;
    QDateTime timeMin() const;
    QDateTime timeMax() const;
    QString timeFormat() const;
    QColor topicColor() const;
    QVariantList histogramBars() const;
    QString histogramCaption() const;
    double histogramMax() const;
    // The bars that histogramBars shows.
    QList<IntervalBin> intervalBins() const;
    QVariantList trackPositions() const;
    int trackSize() const { return _track ? int(_track->size()) : 0; }
    QString trackKey() const;

private:
    QCoro::Task<> _load();
    void _onAnalysisChanged();
    void _detach(QCoro::Task<> task);

    RecordingLibrary* _library;
    RecordingAnalysisService* _analysisService;
    FormGroup* _form;
    std::optional<RecordingInfo> _recording;
    std::optional<qint64> _rangeStart;
    std::optional<qint64> _rangeEnd;
    std::optional<QString> _topic;
    ChartMode _mode = ChartMode::numbers;
    ValueSelector _selector;
    std::optional<JsonPath> _latitude;
    std::optional<JsonPath> _longitude;
    std::optional<ValueSeries> _series;
    std::optional<QList<MapPosition>> _track;
    std::optional<QString> _loadingKey;
    std::optional<QString> _loadedKey;
    int _loadsStarted = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QMetaObject::Connection _analysisConnection;
    // The exact bars of the last topic asked for, kept while its analysis
    // stays the cached one: the screen reads them on every notification.
    struct ExactBins {
        std::shared_ptr<const RecordingAnalysis> analysis;
        QString topic;
        QList<IntervalBin> bins;
    };
    mutable std::optional<ExactBins> _exactBins;
};
