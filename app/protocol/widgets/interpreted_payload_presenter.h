#pragma once

#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/interpretation.h"
#include "app/protocol/sparkplug/sparkplug_edge_node.h"
#include "app/protocol/widgets/collapsed_sections.h"
#include "app/protocol/widgets/message_decoding.h"
#include "app/protocol/widgets/sparkplug_live_view.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// What the interpreted payload view draws for the message it is given: its
// interpretation's sections with their collapse state (kept by section id in
// the topic viewer, so it holds across messages), and the rebirth action of a
// Sparkplug B node or device topic of a live source.
//
// It reads the topic viewer's decoding, its Sparkplug B live view and its
// collapsed sections, and hears each of them: a topic read another way, the
// traffic, the connection and rebirth requests, and a toggled section.
class InterpretedPayloadPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The message shown: a ReceivedMqttMessagePtr, empty for none.
    Q_PROPERTY(QVariant message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(MessageDecoding* decoding READ decoding WRITE setDecoding NOTIFY sourcesChanged)
    Q_PROPERTY(SparkplugLiveView* sparkplugView READ sparkplugView WRITE setSparkplugView NOTIFY sourcesChanged)
    Q_PROPERTY(CollapsedSections* collapsedSections READ collapsedSections WRITE setCollapsedSections NOTIFY sourcesChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY contentChanged)
    // The rebirth action: offered at all, pending since (Hms, "" when not
    // pending), and enabled.
    Q_PROPERTY(bool rebirthOffered READ rebirthOffered NOTIFY contentChanged)
    Q_PROPERTY(QString rebirthRequestedTime READ rebirthRequestedTime NOTIFY contentChanged)
    Q_PROPERTY(bool canRequestRebirth READ canRequestRebirth NOTIFY contentChanged)
    Q_PROPERTY(QString edgeNodeGroupId READ edgeNodeGroupId NOTIFY contentChanged)
    Q_PROPERTY(QString edgeNodeId READ edgeNodeId NOTIFY contentChanged)

public:
    explicit InterpretedPayloadPresenter(QObject* parent = nullptr);
    ~InterpretedPayloadPresenter() override;

    QVariant message() const { return _message ? QVariant::fromValue(_message) : QVariant(); }
    // Anything but a ReceivedMqttMessagePtr shows no message.
    void setMessage(const QVariant& message);
    MessageDecoding* decoding() const { return _decoding; }
    void setDecoding(MessageDecoding* decoding);
    SparkplugLiveView* sparkplugView() const { return _sparkplugView; }
    void setSparkplugView(SparkplugLiveView* view);
    CollapsedSections* collapsedSections() const { return _collapsedSections; }
    void setCollapsedSections(CollapsedSections* sections);

    const QVariantList& sections() const { return _sections; }
    bool rebirthOffered() const { return _node.has_value(); }
    QString rebirthRequestedTime() const { return _requestedTime; }
    bool canRequestRebirth() const { return _canRequest; }
    QString edgeNodeGroupId() const { return _node ? _node->groupId() : QString(); }
    QString edgeNodeId() const { return _node ? _node->edgeNodeId() : QString(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(const QString& sectionId);

    // The sections of an interpretation as the view draws them: maps with
    // "id", "title", "kind" ("values", "table", "raw"), "collapsed" and, by
    // kind, "values" (label, value, level, action), "columns" and "rows"
    // (cells padded or cut to the columns, level, muted), or "json" (indented
    // by two spaces).
    static QVariantList sectionsOf(const Interpretation& interpretation,
                                   const std::function<bool(const QString&)>& isCollapsed);

Q_SIGNALS:
    void messageChanged();
    void sourcesChanged();
    void contentChanged();

private:
    ReceivedMqttMessagePtr _message;
    QPointer<MessageDecoding> _decoding;
    QPointer<SparkplugLiveView> _sparkplugView;
    QPointer<CollapsedSections> _collapsedSections;
    VlmListenerLink _decodingListener;
    VlmListenerLink _sparkplugListener;
    VlmListenerLink _sectionsListener;
    QVariantList _sections;
    std::optional<SparkplugEdgeNode> _node;
    QString _requestedTime;
    bool _canRequest = false;
};
