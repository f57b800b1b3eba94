#pragma once

#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulated_topic.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

class ProjectManager;

// The topic dialog's form: the topic text with the simulator's topic rules,
// the publish interval and its upper end, QoS and retain, the MQTT 5
// properties (kept and validated also on a project without MQTT 5), and the
// embedded generator editor. The dialog rebuilds on every change, so the
// summary and the resolved range follow every keystroke.
//
// Controls: "topic", "interval", "upTo", "qos" (MqttQos as a whole number),
// "retain", "contentType", "messageExpiry", "userProperties" (groups of
// "key" and "value").
class TopicEditViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the topic dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* userProperties READ userProperties CONSTANT)
    Q_PROPERTY(GeneratorEditorModel* generator READ generator CONSTANT)
    Q_PROPERTY(QString resolvedRange READ resolvedRange NOTIFY changed)
    Q_PROPERTY(QString mqttSummary READ mqttSummary NOTIFY changed)
    Q_PROPERTY(bool payloadTabValid READ payloadTabValid NOTIFY changed)
    Q_PROPERTY(bool isMqtt5 READ isMqtt5 CONSTANT)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(qint64 firstInstance READ firstInstance CONSTANT)
    Q_PROPERTY(QString deviceCaption READ deviceCaption CONSTANT)
    Q_PROPERTY(qint64 previewIntervalMs READ previewIntervalMs NOTIFY changed)

public:
    static constexpr int kMaxTopicLength = 200;
    static constexpr int kMaxValueLength = 1000;
    static constexpr qint64 kMaxExpiry = 4294967295LL;

    // `mqtt5`: whether the open project's broker uses MQTT 5.
    TopicEditViewmodel(SimulatedDevice device, std::optional<SimulatedTopic> topic, bool mqtt5, QObject* parent = nullptr);
    // For the project open in `projects`: MQTT 5 when its broker settings say so.
    TopicEditViewmodel(SimulatedDevice device, std::optional<SimulatedTopic> topic, const ProjectManager& projects,
                       QObject* parent = nullptr);

    // Whether a project is open and its broker uses MQTT 5.
    static bool openProjectUsesMqtt5(const ProjectManager& projects);

    FormGroup* form() const { return _form; }
    FormArray* userProperties() const { return _userProperties; }
    GeneratorEditorModel* generator() const { return _generator; }
    const SimulatedDevice& device() const { return _device; }
    bool isMqtt5() const { return _mqtt5; }
    bool editing() const { return _topic.has_value(); }
    QString deviceName() const { return _device.name; }
    qint64 firstInstance() const { return _device.firstInstance; }
    // The device's name and its instances, joined by " · ".
    QString deviceCaption() const;

    QString topicText() const;
    QString resolvedRange() const;
    std::chrono::milliseconds previewInterval() const;
    qint64 previewIntervalMs() const { return previewInterval().count(); }
    QString mqttSummary() const;
    bool payloadTabValid() const;

    Q_INVOKABLE void addUserProperty();
    Q_INVOKABLE void removeUserProperty(int index);
    std::optional<SimulatedTopic> save();
    // The JSON text of the saved topic, or empty when something is invalid.
    Q_INVOKABLE QString saveJson();
    // The tab that holds the failing field after a failed save: 1 (MQTT)
    // when the payload tab and the generator are valid, else 0 (payload).
    Q_INVOKABLE int tabOfFailure() const;
    void dispose() override;

    // The starting topic of a new topic on `device`.
    static SimulatedTopic newTopic(const SimulatedDevice& device);

private:
    FormGroup* _propertyRow(const QString& key, const QString& value);

    SimulatedDevice _device;
    std::optional<SimulatedTopic> _topic;
    bool _mqtt5 = false;
    FormGroup* _form = nullptr;
    FormArray* _userProperties = nullptr;
    GeneratorEditorModel* _generator = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
};
