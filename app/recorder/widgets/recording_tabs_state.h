#pragma once

#include "app/recorder/storage/recording_info.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

class CompareViewmodel;
class RecorderViewmodel;
class RecordingAnalysisService;
class RecordingChartsViewmodel;
class RecordingLibrary;
class RecordingMessagesViewmodel;
class TimelineViewmodel;
Q_MOC_INCLUDE("app/recorder/widgets/compare_viewmodel.h")
Q_MOC_INCLUDE("app/recorder/widgets/recorder_viewmodel.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_charts_viewmodel.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_messages_viewmodel.h")
Q_MOC_INCLUDE("app/recorder/widgets/timeline_viewmodel.h")

// The five tabs of a stored recording (overview, timeline, messages,
// charts, compare): the view models of the last four, made with the tabs
// and kept while they live, and which recording and range each was last
// told to show. Only the selected tab is told, and only when what it shows
// (recording, file, size, bookmarks, range) changed, so a tab shown again
// for the same recording costs nothing. A range chosen on the timeline
// becomes the playback range.
class RecordingTabsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RecorderViewmodel* recorder READ recorder WRITE setRecorder NOTIFY recorderChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    // Made with the tabs when their dependencies are given, else once the
    // recorder view model is set (over its library and analysis service).
    Q_PROPERTY(TimelineViewmodel* timeline READ timeline NOTIFY recorderChanged)
    Q_PROPERTY(RecordingMessagesViewmodel* messages READ messages NOTIFY recorderChanged)
    Q_PROPERTY(RecordingChartsViewmodel* charts READ charts NOTIFY recorderChanged)
    Q_PROPERTY(CompareViewmodel* compare READ compare NOTIFY recorderChanged)
    // The selected recording's head: {title, facts, source, filters}.
    Q_PROPERTY(QVariantMap head READ head NOTIFY headChanged)

public:
    static constexpr int kTabCount = 5;

    struct Dependencies {
        RecordingLibrary* library = nullptr;
        RecordingAnalysisService* analysis = nullptr;
    };

    // Takes the library and the analysis service from the recorder view model.
    explicit RecordingTabsState(QObject* parent = nullptr);
    explicit RecordingTabsState(Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingTabsState() override;

    RecorderViewmodel* recorder() const { return _recorder; }
    void setRecorder(RecorderViewmodel* recorder);
    int currentIndex() const { return _currentIndex; }
    void setCurrentIndex(int index);
    TimelineViewmodel* timeline() const { return _timeline; }
    RecordingMessagesViewmodel* messages() const { return _messages; }
    RecordingChartsViewmodel* charts() const { return _charts; }
    CompareViewmodel* compare() const { return _compare; }
    QVariantMap head() const;

    // What tab `index` is told to show for a recording and a range.
    static QString keyOf(const RecordingInfo& recording, std::optional<qint64> start, std::optional<qint64> end);
    // Tells the selected tab what to show, when that changed. The tabs call
    // it after each frame in which the recorder view model notified.
    Q_INVOKABLE void showActive();
    // How often tab `index` was told to show something.
    int toldCount(int index) const { return _told[std::size_t(index)]; }

    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void recorderChanged();
    void currentIndexChanged();
    void headChanged();
    // The messages tab shows another recording: the viewer drops its selected message.
    void messagesRecordingChanged();
    void errorShown(const QString& text);

private:
    void build(Dependencies dependencies);
    void tell(int index, const RecordingInfo& recording, std::optional<qint64> start, std::optional<qint64> end);

    QPointer<RecorderViewmodel> _recorder;
    int _currentIndex = 0;
    TimelineViewmodel* _timeline = nullptr;
    RecordingMessagesViewmodel* _messages = nullptr;
    RecordingChartsViewmodel* _charts = nullptr;
    CompareViewmodel* _compare = nullptr;
    std::array<std::optional<QString>, kTabCount> _shownKeys;
    std::array<int, kTabCount> _told{};
    std::optional<QString> _messagesRecording;
    bool _disposed = false;
};
