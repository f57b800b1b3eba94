#pragma once

#include "app/common/utils/date_time.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/received_mqtt_message.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class CompareMessagesModel;
class MessageViewerViewmodel;
Q_MOC_INCLUDE("app/message_viewer/widgets/message_viewer_viewmodel.h")
Q_MOC_INCLUDE("app/message_viewer/widgets/compare_messages_model.h")

// What the message detail view shows of the selected message, and its
// commands: the toolbar's states and tooltips, the topic, the information
// and count rows, the MQTT 5 property rows, the chart, and the state that
// outlives one message (the map's "last 1000" switch and the message the map
// was last centred on). Re-read on each notification of the view model.
class MessageDetailPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(bool autoSelect READ autoSelect NOTIFY changed)
    Q_PROPERTY(QString topic READ topic NOTIFY changed)
    Q_PROPERTY(QColor topicColor READ topicColor NOTIFY changed)

    // Toolbar.
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString editTooltip READ editTooltip NOTIFY changed)
    Q_PROPERTY(bool showRebirth READ showRebirth NOTIFY changed)
    Q_PROPERTY(QString rebirthTooltip READ rebirthTooltip NOTIFY changed)
    Q_PROPERTY(bool showClearRetained READ showClearRetained NOTIFY changed)
    Q_PROPERTY(bool canClearRetained READ canClearRetained NOTIFY changed)
    Q_PROPERTY(bool hasMark READ hasMark NOTIFY changed)
    Q_PROPERTY(bool isMarked READ isMarked NOTIFY changed)
    Q_PROPERTY(QString markTooltip READ markTooltip NOTIFY changed)
    Q_PROPERTY(bool canCompare READ canCompare NOTIFY changed)
    Q_PROPERTY(QString compareTooltip READ compareTooltip NOTIFY changed)

    // Information row.
    Q_PROPERTY(QString qosText READ qosText NOTIFY changed)
    Q_PROPERTY(QString retainText READ retainText NOTIFY changed)
    Q_PROPERTY(QString payloadSizeText READ payloadSizeText NOTIFY changed)
    Q_PROPERTY(QString packetIdText READ packetIdText NOTIFY changed)

    // Arrival and count row.
    Q_PROPERTY(QString receivedOnText READ receivedOnText NOTIFY changed)
    Q_PROPERTY(QString messageCountText READ messageCountText NOTIFY changed)
    // Empty while every received message of the topic is still buffered.
    Q_PROPERTY(QString droppedTooltip READ droppedTooltip NOTIFY changed)

    // MQTT 5 properties: each row {label, value}; none without properties.
    Q_PROPERTY(QVariantList propertyRows READ propertyRows NOTIFY changed)

    // Chart.
    Q_PROPERTY(bool showChart READ showChart NOTIFY changed)
    // {time, value} newest first, as TopicChart takes them.
    Q_PROPERTY(QVariantList chartValues READ chartValues NOTIFY changed)
    Q_PROPERTY(QStringList chartSeries READ chartSeries NOTIFY changed)
    Q_PROPERTY(QString selectedChartSeries READ selectedChartSeries WRITE setSelectedChartSeries NOTIFY changed)

    // Map state, kept while the view stays.
    Q_PROPERTY(bool showLast1000 READ showLast1000 WRITE setShowLast1000 NOTIFY showLast1000Changed)

public:
    // One labelled value of the MQTT 5 properties.
    struct PropertyRow {
        QString label;
        QString value;
        bool operator==(const PropertyRow&) const = default;
    };

    explicit MessageDetailPresenter(QObject* parent = nullptr);
    ~MessageDetailPresenter() override;

    MessageViewerViewmodel* viewModel() const { return _viewModel; }
    void setViewModel(MessageViewerViewmodel* viewModel);

    const ReceivedMqttMessagePtr& message() const { return _message; }
    bool hasMessage() const { return _message != nullptr; }
    bool isLive() const;
    bool autoSelect() const;
    QString topic() const { return _message ? _message->topic : QString(); }
    QColor topicColor() const { return _topicColor; }

    bool canEdit() const;
    QString editTooltip() const;
    bool showRebirth() const { return isLive() && _message && !_message->retain && _edgeNode.has_value(); }
    QString rebirthTooltip() const;
    bool showClearRetained() const { return isLive() && _message && !showRebirth(); }
    bool canClearRetained() const { return _message && _message->retain; }
    bool hasMark() const;
    bool isMarked() const;
    QString markTooltip() const;
    bool canCompare() const;
    QString compareTooltip() const;

    QString qosText() const;
    QString retainText() const;
    QString payloadSizeText() const;
    QString packetIdText() const;

    QString receivedOnText() const { return _message ? arrivalText(_message->receivedOn) : QString(); }
    QString messageCountText() const { return QString::number(_bufferedCount); }
    QString droppedTooltip() const;

    QVariantList propertyRows() const;
    const std::vector<PropertyRow>& propertyRowList() const { return _propertyRows; }

    bool showChart() const { return _chartPointCount >= 2; }
    QVariantList chartValues() const { return _chartValues; }
    QStringList chartSeries() const { return _chartSeries; }
    QString selectedChartSeries() const { return _selectedChartSeries; }
    void setSelectedChartSeries(const QString& name);

    bool showLast1000() const { return _showLast1000; }
    void setShowLast1000(bool on);

    // "HH:mm:ss" in local time followed by the milliseconds as a fraction of
    // a second in the locale's number format: "12:04:09.057".
    static QString arrivalText(const DateTime& time, const QLocale& locale = QLocale());
    // "HH:mm:ss.SSS" in local time.
    static QString timeText(const DateTime& time);
    // The rows of `properties` that are present, in the table's order, the
    // user properties last; none when the properties are empty.
    static std::vector<PropertyRow> propertyRowsOf(const std::optional<MqttMessageProperties>& properties);

    // The toolbar.
    Q_INVOKABLE void toggleAutoSelect();
    Q_INVOKABLE void rePublish();
    Q_INVOKABLE void clearRetained();
    // Unmarks the shown message when it is the marked one, else marks it.
    Q_INVOKABLE void toggleMark();
    // The marked message and the shown one for the compare dialog, decoded
    // now; null when there is nothing to compare. Owned by this presenter
    // until the next comparison replaces it.
    Q_INVOKABLE CompareMessagesModel* createCompareModel();
    Q_INVOKABLE void close();
    Q_INVOKABLE void copyTopic() const;

    // Whether the map must move to the shown message: true when it is
    // another message than the one the map was last centred on and there was
    // such a one (the first map starts at its position). The shown message
    // becomes the last centred one.
    Q_INVOKABLE bool takeMapRecentre();

Q_SIGNALS:
    void viewModelChanged();
    void changed();
    void showLast1000Changed();

private:
    void _refresh();
    // The edge node whose node or device topic `topic` is; none while no
    // Sparkplug B commands are at hand.
    std::optional<QString> _edgeNodeOf(const QString& topic) const;

    QPointer<MessageViewerViewmodel> _viewModel;
    VlmListenerLink _listener;
    ReceivedMqttMessagePtr _message;
    QColor _topicColor = Qt::black;
    std::optional<QString> _edgeNode;
    qsizetype _bufferedCount = 0;
    qint64 _receivedCount = 0;
    std::vector<PropertyRow> _propertyRows;
    qsizetype _chartPointCount = 0;
    QVariantList _chartValues;
    QStringList _chartSeries;
    QString _selectedChartSeries;
    bool _utf8Payload = false;

    bool _showLast1000 = false;
    std::weak_ptr<const ReceivedMqttMessage> _mapCentredOn;
    bool _mapCentred = false;
    QPointer<CompareMessagesModel> _compareModel;
};
