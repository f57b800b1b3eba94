#pragma once

#include "app/recorder/format/recording_summary.h"
#include "app/common/utils/keyed_list_model.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <vector>

class RecorderViewmodel;
class RecorderFilter;
struct RecordingInfo;

// One topic row of the recording overview's table.
struct OverviewTopicRow {
    QString key;  // the topic
    quint32 color = 0xFF000000u;
    bool played = false;
    QString messages;
    QString rate;
    QString interval;
    QString range;
    QString payload;
    QString size;
    QString duplicates;
    QString gaps;
    bool gapsAreError = false;  // gaps above 0
    bool gapsUnknown = true;    // no analysis (shown in the hint colour)
    QString retained;

    bool operator==(const OverviewTopicRow&) const = default;
};

// The recording overview of the recorder tab: the table of the selected
// stored recording's topics (or, while the live recording is selected and
// runs, of the running recording's), sorted alphabetically and brought up
// to date by the fewest changes on each notification of the recorder view
// model; the facts above it and the foot with the selection, the progress
// of its playback and the estimate; the head of the live recording.
class RecordingOverviewModel : public KeyedListModel<OverviewTopicRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder page")
    // "live", "stored" or "none" (the watermark).
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    // Qt::CheckState of the header's box.
    Q_PROPERTY(int headerCheckState READ headerCheckState NOTIFY changed)
    // [{label, value}] of the facts line.
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString selectedTopicsText READ selectedTopicsText NOTIFY changed)
    Q_PROPERTY(QString estimateText READ estimateText NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(QString progressState READ progressState NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    // The live recording's head: {title, facts, source, filters}.
    Q_PROPERTY(QVariantMap liveHead READ liveHead NOTIFY changed)

public:
    enum Role {
        TopicRole = Qt::UserRole + 1,
        ColorRole,
        PlayedRole,
        MessagesRole,
        RateRole,
        IntervalRole,
        RangeRole,
        PayloadRole,
        SizeRole,
        DuplicatesRole,
        GapsRole,
        GapsErrorRole,
        GapsUnknownRole,
        RetainedRole
    };

    // The table is never narrower than this; a narrower view scrolls it.
    static constexpr int kTableWidth = 1184;

    explicit RecordingOverviewModel(RecorderViewmodel& viewModel, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString mode() const { return _mode; }
    int headerCheckState() const;
    QVariantList facts() const;
    QString selectedTopicsText() const;
    QString estimateText() const;
    bool progressShown() const;
    QString progressState() const;
    double progressValue() const;
    QString progressText() const;
    QVariantMap liveHead() const;

    // The payload kind with the highest count, the first of equal counts;
    // none without kinds (or when every count is 0).
    static std::optional<QString> mainKind(const TopicSummary& summary);
    // One row of the table; `played` none where the table has no check boxes,
    // `gaps` none where the analysis has none.
    static OverviewTopicRow rowOf(const QString& topic, const TopicSummary& summary, std::optional<quint32> color,
                                  std::chrono::microseconds duration, bool played, std::optional<int> gaps);
    // The filters as [{filter, color, exclude}] for the head's chips.
    static QVariantList filterChips(const QList<RecorderFilter>& filters);

    // The table read anew from the view model.
    void refresh();
    // How long the last refresh took, with the views' handling of its
    // changes, in nanoseconds.
    qint64 lastRefreshNanos() const { return _lastRefreshNanos; }

    Q_INVOKABLE void toggleTopic(const QString& topic, bool on);
    Q_INVOKABLE void pressHeaderBox();

Q_SIGNALS:
    void changed();

private:
    RecorderViewmodel* _viewModel;
    QString _mode = QStringLiteral("none");
    qint64 _lastRefreshNanos = 0;
};
