#pragma once

#include "app/common/utils/json_change.h"
#include "app/common/utils/json_qt.h"
#include "app/messages/topic_color.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <vector>

// One side of a comparison: the message, its payload as compared (the JSON
// value under its topic's decoder, else its bytes as lenient UTF-8 text) and
// its topic's colour.
struct ComparedMessage {
    ReceivedMqttMessagePtr message;
    ordered_json value;
    TopicColor topicColor;
};

// What the compare dialog shows of two messages: the older at the left,
// the newer at the right, and a summary of what changed between their
// payloads. Built once when the dialog opens; it never changes.
class CompareMessagesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the message detail view for one comparison")
    Q_PROPERTY(QString olderTopic READ olderTopic CONSTANT)
    Q_PROPERTY(QString newerTopic READ newerTopic CONSTANT)
    Q_PROPERTY(QColor olderColor READ olderColor CONSTANT)
    Q_PROPERTY(QColor newerColor READ newerColor CONSTANT)
    // "HH:mm:ss.SSS" in local time.
    Q_PROPERTY(QString olderTime READ olderTime CONSTANT)
    Q_PROPERTY(QString newerTime READ newerTime CONSTANT)
    // The compared values as the payload difference view takes them.
    Q_PROPERTY(QVariant olderValue READ olderValue CONSTANT)
    Q_PROPERTY(QVariant newerValue READ newerValue CONSTANT)
    // The summary: "equal", "different" or "changes".
    Q_PROPERTY(QString summaryKind READ summaryKind CONSTANT)
    // The summary's text: the equal or different sentence, or the heading
    // with the number of changes.
    Q_PROPERTY(QString summaryText READ summaryText CONSTANT)
    // At most kListedChanges lines "+ path: new", "- path: old",
    // "~ path: old → new".
    Q_PROPERTY(QStringList changeLines READ changeLines CONSTANT)
    // The line that counts the changes not listed; empty when all are.
    Q_PROPERTY(QString moreChangesText READ moreChangesText CONSTANT)

public:
    static constexpr int kListedChanges = 6;

    // `a` and `b` in either order; the one that arrived later is the newer,
    // and at equal times `a` counts as the older.
    CompareMessagesModel(ComparedMessage a, ComparedMessage b, QObject* parent = nullptr);

    const ComparedMessage& older() const { return _older; }
    const ComparedMessage& newer() const { return _newer; }

    QString olderTopic() const { return _older.message->topic; }
    QString newerTopic() const { return _newer.message->topic; }
    QColor olderColor() const { return QColor::fromRgba(_older.topicColor.color); }
    QColor newerColor() const { return QColor::fromRgba(_newer.topicColor.color); }
    QString olderTime() const;
    QString newerTime() const;
    QVariant olderValue() const { return QVariant::fromValue(_older.value); }
    QVariant newerValue() const { return QVariant::fromValue(_newer.value); }

    QString summaryKind() const { return _summaryKind; }
    QString summaryText() const;
    // Every change when both values are objects or arrays; none otherwise.
    const std::vector<JsonChange>& changes() const { return _changes; }
    QStringList changeLines() const;
    QString moreChangesText() const;

    // One change as a summary line.
    static QString lineOf(const JsonChange& change);

private:
    ComparedMessage _older;
    ComparedMessage _newer;
    std::vector<JsonChange> _changes;
    QString _summaryKind;
};
