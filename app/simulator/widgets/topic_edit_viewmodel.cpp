/*
 * Edits one simulated topic through a form, a list of user properties and a generator editor, and
 * builds a new topic from them on save. The constructor fills the controls from the given topic or
 * from newTopic(), and installs validators that also look at the device and at other controls.
 * Form changes are forwarded as the changed signal, on which the derived texts and the preview
 * interval are read again. save() validates the form and the generator together; after a failure,
 * tabOfFailure() tells the dialog which tab to show.
 */
#include "app/simulator/widgets/topic_edit_viewmodel.h"

#include "app/project/project_manager.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/simulator_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace {

QVariantMap topicError(const QString& name) { return {{name, true}}; }

QVariantMap topicTooLong(int length) { return {{QStringLiteral("maxLength"), QVariantMap{{QStringLiteral("requiredLength"), length}}}}; }

}  // namespace

SimulatedTopic TopicEditViewmodel::newTopic(const SimulatedDevice& device) {
    SimulatedTopic topic;
    // A device with several instances starts with {n} in its topic, because the topic validator
    // refuses such a device a topic without an instance placeholder.
    topic.topic = device.instanceCount > 1 ? QStringLiteral("simulator/{n}/value") : QStringLiteral("simulator/value");
    topic.generator = PayloadGenerator::defaultOf(GeneratorType::randomWalk);
    return topic;
}

TopicEditViewmodel::TopicEditViewmodel(SimulatedDevice device, std::optional<SimulatedTopic> topic, bool mqtt5, QObject* parent)
    : VlmChangeNotifier(parent), _device(std::move(device)), _topic(std::move(topic)), _mqtt5(mqtt5) {
    const SimulatedTopic start = _topic ? *_topic : newTopic(_device);
    _generator = new GeneratorEditorModel(start.generator, false, this);
    _form = new FormGroup(this);

    auto* topicControl = new FormControl(start.topic, {}, _form);
    topicControl->setValidationMessage(QStringLiteral("wildcards"), QStringLiteral("simulator.issue.topicWildcard"));
    topicControl->setValidationMessage(QStringLiteral("needsInstance"), QStringLiteral("simulator.issue.topicNeedsInstance"));
    topicControl->setValidationMessage(QStringLiteral("placeholderTooWide"), QStringLiteral("simulator.issue.placeholderTooWide"));
    // The first failing check is the one reported, so an empty topic says required and not that it
    // lacks an instance. The placeholder rule applies only from two instances up. Length is
    // counted on the text as typed, while save() stores it trimmed.
    topicControl->setValidators({[this](const AbstractControl& c) -> QVariantMap {
        const QString text = c.value().toString();
        if (text.trimmed().isEmpty()) return topicError(QStringLiteral("required"));
        if (Validators::codePointLength(text) > kMaxTopicLength) return topicTooLong(kMaxTopicLength);
        if (SimulationRules::topicHasWildcard(text)) return topicError(QStringLiteral("wildcards"));
        if (_device.instanceCount > 1 && !Placeholders::containsInstance(text)) return topicError(QStringLiteral("needsInstance"));
        if (Placeholders::hasTooWideInstance(text)) return topicError(QStringLiteral("placeholderTooWide"));
        return {};
    }});
    _form->addControl(QStringLiteral("topic"), topicControl);

    auto* interval = new FormControl(start.interval.minMs, {}, _form);
    interval->setValidationMessage(QStringLiteral("min"), QStringLiteral("simulator.issue.intervalTooShort"));
    interval->setValidationMessage(QStringLiteral("max"), QStringLiteral("simulator.issue.intervalTooLong"));
    // Anything that does not read as a whole number is reported as required. Both limits are
    // themselves allowed, as only values below the minimum or above the maximum fail.
    interval->setValidators({[](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readWhole(c.value());
        if (!n) return topicError(QStringLiteral("required"));
        if (*n < SimulationRules::kMinIntervalMs) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), SimulationRules::kMinIntervalMs}}}};
        if (*n > SimulationRules::kMaxIntervalMs) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), SimulationRules::kMaxIntervalMs}}}};
        return {};
    }});
    _form->addControl(QStringLiteral("interval"), interval);

    // The upper end is shown only when it lies above the lower one. A fixed interval, stored with
    // both ends equal, opens with this field blank, and save() turns a blank field back into equal
    // ends.
    auto* upTo = new FormControl(start.interval.maxMs > start.interval.minMs ? QVariant(start.interval.maxMs) : QVariant(), {}, _form);
    upTo->setValidationMessage(QStringLiteral("upTo"), QStringLiteral("simulator.issue.intervalRange"));
    upTo->setValidationMessage(QStringLiteral("max"), QStringLiteral("simulator.issue.intervalTooLong"));
    // Blank is valid and means no upper end. The lower end is looked up by name in the form, so
    // the interval control has to be added before this validator can run. With an interval of
    // 1000, an upper end of 500 gives the range error, while 1000 passes.
    upTo->setValidators({[this](const AbstractControl& c) -> QVariantMap {
        const auto to = GeneratorEditorModel::readWhole(c.value());
        const auto from = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("interval"))->value());
        if (to && from && *to < *from) return topicError(QStringLiteral("upTo"));
        if (to && *to > SimulationRules::kMaxIntervalMs) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), SimulationRules::kMaxIntervalMs}}}};
        return {};
    }});
    _form->addControl(QStringLiteral("upTo"), upTo);

    _form->addControl(QStringLiteral("qos"), new FormControl(int(start.qos), {}, _form));
    _form->addControl(QStringLiteral("retain"), new FormControl(start.retain, {}, _form));

    auto* contentType = new FormControl(start.mqtt5.contentType ? QVariant(*start.mqtt5.contentType) : QVariant(), {Validators::maxLength(kMaxTopicLength)}, _form);
    _form->addControl(QStringLiteral("contentType"), contentType);
    auto* expiry = new FormControl(start.mqtt5.messageExpirySeconds ? QVariant(*start.mqtt5.messageExpirySeconds) : QVariant(), {}, _form);
    expiry->setValidationMessage(QStringLiteral("expiry"), QStringLiteral("publishtopicdialog.messageexpiry.error"));
    // Zero is accepted, and so is 4294967295, the largest value of the four-byte expiry that MQTT
    // 5 defines. One more, or any negative number, is an error.
    expiry->setValidators({[](const AbstractControl& c) -> QVariantMap {
        if (Validators::isEmptyValue(c.value()) || c.value().toString().trimmed().isEmpty()) return {};
        const auto n = GeneratorEditorModel::readWhole(c.value());
        // A text that is no whole number counts as empty.
        if (n && (*n < 0 || *n > kMaxExpiry)) return topicError(QStringLiteral("expiry"));
        return {};
    }});
    _form->addControl(QStringLiteral("messageExpiry"), expiry);

    // The array must exist before the first row is made, because _propertyRow() uses it as the
    // parent of the new group.
    _userProperties = new FormArray(_form);
    for (const SimulatedUserProperty& p : start.mqtt5.userProperties) _userProperties->append(_propertyRow(p.key, p.value));
    _form->addControl(QStringLiteral("userProperties"), _userProperties);

    // The upper end's validity depends on the interval, but editing the interval alone would not
    // check it again. With 1000 up to 2000, changing the interval to 3000 must make the untouched
    // upper end invalid, and changing it back must clear that error.
    _subscriptions << connect(interval, &AbstractControl::valueChanged, upTo, [upTo] { upTo->updateValueAndValidity(); });
    _subscriptions << connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

// The project is read once, here, and only the resulting flag is kept. A later change of project
// or protocol version does not reach an open dialog.
TopicEditViewmodel::TopicEditViewmodel(SimulatedDevice device, std::optional<SimulatedTopic> topic, const ProjectManager& projects,
                                       QObject* parent)
    : TopicEditViewmodel(std::move(device), std::move(topic), openProjectUsesMqtt5(projects), parent) {}

bool TopicEditViewmodel::openProjectUsesMqtt5(const ProjectManager& projects) {
    const auto& project = projects.currentProject();
    return project && project->mqttSettings.protocolVersion == MqttProtocolVersion::v5;
}

QString TopicEditViewmodel::deviceCaption() const { return _device.name + QStringLiteral(" · ") + SimulatorFormat::instances(_device); }

FormGroup* TopicEditViewmodel::_propertyRow(const QString& key, const QString& value) {
    auto* row = new FormGroup(_userProperties);
    row->addControl(QStringLiteral("key"), new FormControl(key, {Validators::required(), Validators::maxLength(kMaxTopicLength)}, row));
    row->addControl(QStringLiteral("value"), new FormControl(value, {Validators::maxLength(kMaxValueLength)}, row));
    return row;
}

QString TopicEditViewmodel::topicText() const {
    const QVariant v = _form->control(QStringLiteral("topic"))->value();
    return v.isValid() ? v.toString() : QString();
}

// Resolves the topic as typed for the first instance and, unless the device has exactly one, for
// the last as well. For simulator/{n}/value with first instance 1 and last instance 3, the text is
// resolved once with 1 and once with 3. When there is no last instance, nothing follows the
// ellipsis.
QString TopicEditViewmodel::resolvedRange() const {
    const QString text = topicText();
    QString range = Placeholders::resolve(text, _device.name, _device.firstInstance);
    if (_device.instanceCount != 1) {
        const std::optional<qint64> last = _device.lastInstance();
        range += QStringLiteral(" … ") + (last ? Placeholders::resolve(text, _device.name, *last) : QString());
    }
    return range;
}

// Falls back to 1000 ms while the field holds no whole number, the same default that save() uses.
// The upper end plays no part in the preview.
std::chrono::milliseconds TopicEditViewmodel::previewInterval() const {
    return std::chrono::milliseconds(GeneratorEditorModel::readWhole(_form->control(QStringLiteral("interval"))->value()).value_or(1000));
}

QString TopicEditViewmodel::mqttSummary() const {
    const int qos = _form->control(QStringLiteral("qos"))->value().toInt();
    // The digit is chosen by comparing with the enumerators instead of printing the stored number.
    // A value that matches neither of the two named here shows as 0.
    QStringList pieces{QStringLiteral("QoS ") + QString::number(qos == int(MqttQos::exactlyOnce) ? 2 : qos == int(MqttQos::atLeastOnce) ? 1 : 0)};
    const auto& translator = VlmTranslator::instance();
    if (_form->control(QStringLiteral("retain"))->value().toBool())
        pieces << translator.tr(QStringLiteral("simulator.topicdialog.retained.summary"));
    // The count goes in twice: as a number that selects the plural form, and as the text put into
    // the message.
    if (_userProperties->length() > 0)
        pieces << translator.plural(QStringLiteral("simulator.topicdialog.userproperties.summary"), double(_userProperties->length()),
                                    QStringList{QString::number(_userProperties->length())});
    return pieces.join(QStringLiteral(", "));
}

bool TopicEditViewmodel::payloadTabValid() const {
    return _form->control(QStringLiteral("topic"))->valid() && _form->control(QStringLiteral("interval"))->valid() &&
           _form->control(QStringLiteral("upTo"))->valid();
}

void TopicEditViewmodel::addUserProperty() {
    // The new row starts with an empty key, which is a required field, so the topic cannot be
    // saved until the key is filled in or the row is removed.
    _userProperties->append(_propertyRow(QString(), QString()));
    notifyListeners();
}

void TopicEditViewmodel::removeUserProperty(int index) {
    // An index outside the list is ignored without a notification, so a late call for a row that
    // is already gone changes nothing.
    if (index < 0 || index >= _userProperties->length()) return;
    _userProperties->removeAt(index);
    notifyListeners();
}

std::optional<SimulatedTopic> TopicEditViewmodel::save() {
    _form->markAllAsTouched();
    // Called outside the condition so that it runs even when the form is invalid. The user then
    // sees the generator's errors together with the form's.
    const bool generatorValid = _generator->validate();
    if (!_form->valid() || !generatorValid) {
        notifyListeners();
        return std::nullopt;
    }
    SimulatedTopic topic;
    // An edited topic keeps its id, and a new one keeps the id it was constructed with. Nothing
    // else is copied from the old topic, so a field added to the type must also be set below, or
    // an edit will lose it.
    if (_topic) topic.id = _topic->id;
    topic.topic = topicText().trimmed();
    topic.generator = _generator->build();
    topic.qos = MqttQos(_form->control(QStringLiteral("qos"))->value().toInt());
    topic.retain = _form->control(QStringLiteral("retain"))->value().toBool();
    const qint64 from = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("interval"))->value()).value_or(1000);
    // Without an upper end the interval gets equal ends: 1000 and a blank field give 1000 to 1000.
    // The validators have already ruled out an upper end below the lower one.
    topic.interval = PublishInterval{from, GeneratorEditorModel::readWhole(_form->control(QStringLiteral("upTo"))->value()).value_or(from)};
    const QString contentType = _form->control(QStringLiteral("contentType"))->value().toString().trimmed();
    if (!contentType.isEmpty()) topic.mqtt5.contentType = contentType;
    // A blank field, or text that is no whole number, leaves the expiry unset instead of making it
    // 0.
    topic.mqtt5.messageExpirySeconds = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("messageExpiry"))->value());
    for (int i = 0; i < _userProperties->length(); ++i) {
        // The cast relies on the rows being the groups that _propertyRow() makes. A control of
        // another kind in this array would break it. Keys and values are stored as typed, without
        // the trimming that the topic and content type get.
        const auto* row = static_cast<const FormGroup*>(_userProperties->at(i));
        topic.mqtt5.userProperties.push_back({row->control(QStringLiteral("key"))->value().toString(),
                                              row->control(QStringLiteral("value"))->value().toString()});
    }
    return topic;
}

QString TopicEditViewmodel::saveJson() {
    const std::optional<SimulatedTopic> topic = save();
    return topic ? QString::fromStdString(topic->toJson().dump()) : QString();
}

// Meant for use after save() has failed. It also gives 1 when nothing is wrong, since it only
// rules out the payload side and does not look at the MQTT fields.
int TopicEditViewmodel::tabOfFailure() const { return payloadTabValid() && _generator->form()->valid() ? 1 : 0; }

void TopicEditViewmodel::dispose() {
    // The connections go first, so that nothing the form emits during teardown is forwarded to
    // listeners.
    for (const auto& c : std::as_const(_subscriptions)) disconnect(c);
    _subscriptions.clear();
    _generator->dispose();
    VlmChangeNotifier::dispose();
}
