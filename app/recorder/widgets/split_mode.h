#pragma once

#include "app/common/utils/enum_names.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// How a recording is cut into parts.
enum class SplitMode { atBookmarks, atPlayhead, byTopic };

inline constexpr EnumNames<SplitMode, 3> kSplitModeNames({{
    {SplitMode::atBookmarks, "atBookmarks"},
    {SplitMode::atPlayhead, "atPlayhead"},
    {SplitMode::byTopic, "byTopic"},
}});

// The split dialog's three lines, fixed when it opens: each offers its mode
// only where it can apply (bookmarks to split at, a playhead, two topics).
class SplitChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int bookmarkCount READ bookmarkCount WRITE setBookmarkCount NOTIFY changed)
    // The playhead in microseconds; below 0 for none.
    Q_PROPERTY(qint64 playheadMicros READ playheadValue WRITE setPlayheadValue NOTIFY changed)
    Q_PROPERTY(int topicCount READ topicCount WRITE setTopicCount NOTIFY changed)
    Q_PROPERTY(QString bookmarksText READ bookmarksText NOTIFY changed)
    Q_PROPERTY(QString playheadText READ playheadText NOTIFY changed)
    Q_PROPERTY(QString topicsText READ topicsText NOTIFY changed)

public:
    explicit SplitChoices(QObject* parent = nullptr) : QObject(parent) {}
    SplitChoices(int bookmarkCount, std::optional<qint64> playheadMicros, int topicCount, QObject* parent = nullptr);

    int bookmarkCount() const { return _bookmarkCount; }
    void setBookmarkCount(int count);
    std::optional<qint64> playheadMicros() const { return _playheadMicros; }
    qint64 playheadValue() const { return _playheadMicros.value_or(-1); }
    void setPlayheadValue(qint64 micros);
    int topicCount() const { return _topicCount; }
    void setTopicCount(int count);

    // The mode that the line offers, or none when it is disabled.
    std::optional<SplitMode> modeOf(SplitMode line) const;
    // For the screen: whether a line (by its index 0 to 2) is enabled, and
    // the mode's name to close the dialog with.
    Q_INVOKABLE bool isEnabled(int line) const;
    Q_INVOKABLE QString modeName(int line) const;

    QString bookmarksText() const;
    QString playheadText() const;
    QString topicsText() const;

Q_SIGNALS:
    void changed();

private:
    int _bookmarkCount = 0;
    std::optional<qint64> _playheadMicros;
    int _topicCount = 0;
};
