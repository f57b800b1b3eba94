#pragma once

#include "app/mqtt/broker_info.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The table of the broker information dialog: what the broker said when it
// accepted the main connection, one row per value it gave. The dialog takes
// the record once, when its button was built; nothing here changes with the
// connection afterwards.
class BrokerInfoViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    // Maps of "label" and "value", both shown as they are.
    Q_PROPERTY(QVariantList rows READ rowMaps NOTIFY changed)

public:
    struct Row {
        // The translation key of the label; empty for a user property, whose
        // name is shown as received.
        QString labelKey;
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };

    static inline const QString kYesKey = QStringLiteral("brokerinfodialog.yes");
    static inline const QString kNoKey = QStringLiteral("brokerinfodialog.no");
    // The QoS levels 0, 1 and 2.
    static inline const QString kQosKeys[3] = {QStringLiteral("brokerinfodialog.qos.atmostonce"),
                                               QStringLiteral("brokerinfodialog.qos.atleastonce"),
                                               QStringLiteral("brokerinfodialog.qos.exactlyonce")};

    explicit BrokerInfoViewmodel(QObject* parent = nullptr);
    explicit BrokerInfoViewmodel(BrokerInfo info, QObject* parent = nullptr);
    ~BrokerInfoViewmodel() override;

    const BrokerInfo& brokerInfo() const { return _info; }
    void setBrokerInfo(BrokerInfo info);
    // Takes the main connection's record; keeps the one it has while the
    // connection has none.
    Q_INVOKABLE void takeFrom(MqttConnectionViewmodel* connection);

    QList<Row> rows() const { return rowsOf(_info); }
    QVariantList rowMaps() const;

    // The protocol always; every other value only when the broker gave it
    // (and, for intervals and sizes, when it is above 0); then the user
    // properties in the order received.
    static QList<Row> rowsOf(const BrokerInfo& info);

private:
    BrokerInfo _info;
};
