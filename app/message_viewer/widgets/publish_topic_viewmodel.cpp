/*
 * Holds the publish dialog's form, fills it from a received message and turns its controls back
 * into an MQTT message for the message viewer. The controls are the one store of what was entered:
 * prefilling writes them, validation checks them, and publishing reads them after validation has
 * passed. Typed text and file bytes have separate entry points but meet in one private step, which
 * reads the topic, the retain flag and the properties and turns exceptions into a translated error
 * text. The MQTT 5 controls exist for any project, but are filled and sent only when the open
 * project uses that version.
 */
#include "publish_topic_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/common/utils/payload_decoding.h"
#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/service/piwik_tracking_service.h"
#include "app/service/service_error.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// These names tie the form together: controls are registered under them and looked up by them
// again when prefilling and publishing. control() also takes a name as plain text, so a changed
// name has to reach callers that spell it out.
const QString kTopicName = QStringLiteral("topicName");
const QString kRetain = QStringLiteral("retain");
const QString kPayload = QStringLiteral("payload");
const QString kContentType = QStringLiteral("contentType");
const QString kResponseTopic = QStringLiteral("responseTopic");
const QString kCorrelationData = QStringLiteral("correlationData");
const QString kMessageExpiryInterval = QStringLiteral("messageExpiryInterval");
const QString kPayloadFormatUtf8 = QStringLiteral("payloadFormatUtf8");
const QString kUserProperties = QStringLiteral("userProperties");
// Key and value name the two controls inside each user property row, not controls of the form
// itself.
const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");

const QString kTooLongKey = QStringLiteral("common.fieldcontenttolong.error");
const QString kMessageExpiryError = QStringLiteral("publishtopicdialog.messageexpiry.error");

// A value without a text form counts as blank too, since toString() then gives an empty string.
bool isBlank(const QVariant& value) { return Validators::isEmptyValue(value) || value.toString().trimmed().isEmpty(); }

// Blank text (spaces, tabs, line ends only) is no topic.
Validator requiredText() {
    // An empty map means the control passes; otherwise the map's key is the name of the error.
    return [](const AbstractControl& c) {
        return isBlank(c.value()) ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
}

// Topics to publish to are names, not filters.
Validator _excludeMqttWildcards() {
    // The lambda answers true for text to refuse: "a/+/b" and "a/#" fail, "a/b" passes. An empty
    // value is left alone, so that the response topic can stay empty; the topic name has
    // requiredText() for that case.
    return Validators::predicate(QStringLiteral("wildcard"), [](const QVariant& v) {
        if (Validators::isEmptyValue(v)) return false;
        const QString text = v.toString();
        return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#'));
    });
}

// A whole number from a number or a text of digits; none for anything else.
std::optional<qint64> wholeNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    // Going by the stored type keeps out values that toLongLong() would convert, such as true
    // becoming 1.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // 12.0 gives 12 and 12.5 gives none. NaN fails the first test because it is unequal to
        // itself, infinity the second. 9e15 lies just below 2^53, beyond which a double no longer
        // holds every whole number, and it keeps the cast in range.
        if (d != std::floor(d) || std::abs(d) > 9e15) return std::nullopt;
        return static_cast<qint64>(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        // " 60 " gives 60; "60s", "1.5" and digits too large for 64 bits leave ok false.
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// No value passes; otherwise a whole number from 0 to 4294967295. Text that
// is not a whole number is reported too, rather than silently sent without
// an expiry.
Validator _validateMessageExpiryInterval() {
    return [](const AbstractControl& c) -> QVariantMap {
        const QVariant value = c.value();
        // Text of spaces passes here, and wholeNumber() finds no number in it either, so
        // buildProperties() then sets no expiry.
        if (Validators::isEmptyValue(value) || isBlank(value)) return {};
        const std::optional<qint64> number = wholeNumber(value);
        if (!number) return {{QStringLiteral("number"), true}};
        if (*number < 0)
            return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), 0}, {QStringLiteral("actual"), *number}}}};
        // 4294967295 passes and 4294967296 does not: MQTT 5 carries the expiry as an unsigned
        // 32-bit number of seconds.
        if (*number > PublishTopicViewmodel::kMaxMessageExpiryInterval)
            return {{QStringLiteral("max"),
                     QVariantMap{{QStringLiteral("max"), PublishTopicViewmodel::kMaxMessageExpiryInterval},
                                 {QStringLiteral("actual"), *number}}}};
        return {};
    };
}

// The control starts with an empty text. Each pair maps an error name to a translation key, and
// the name has to match the one its validator reports. The control has no parent yet; callers add
// it to a group.
FormControl* textControl(std::vector<Validator> validators, const QList<QPair<QString, QString>>& messages = {}) {
    auto* c = new FormControl(QString(), std::move(validators));
    for (const auto& [error, key] : messages) c->setValidationMessage(error, key);
    return c;
}

// A missing control and an empty value both give an empty text, which buildProperties() takes as
// "not set".
QString textOf(const AbstractControl* c) {
    if (!c) return {};
    const QVariant v = c->value();
    return Validators::isEmptyValue(v) ? QString() : v.toString();
}

// Only a stored bool counts: an unset value or the text "true" gives false.
bool flagOf(const AbstractControl* c) { return c && c->value().typeId() == QMetaType::Bool && c->value().toBool(); }

QString translated(const QString& key, const QVariantMap& arguments = {}) {
    return VlmTranslator::instance().tr(key, arguments);
}

}  // namespace

PublishTopicViewmodel::PublishTopicViewmodel(QObject* parent) : PublishTopicViewmodel(std::nullopt, {}, parent) {}

// The registry is asked only for a service that was not handed in. Neither pointer is owned here,
// so both services have to outlive this object.
PublishTopicViewmodel::PublishTopicViewmodel(std::optional<ReceivedMqttMessage> prefill, Dependencies dependencies,
                                             QObject* parent)
    : VlmChangeNotifier(parent),
      _messageViewer(dependencies.messageViewer ? dependencies.messageViewer
                                                : &ServiceRegistry::instance().get<MessageViewer>()),
      _projectManager(dependencies.projectManager ? dependencies.projectManager
                                                  : &ServiceRegistry::instance().get<ProjectManager>()),
      _trackAction(std::move(dependencies.trackAction)) {
    // Calling an empty std::function throws, so publishTopic() relies on a tracker being set here.
    if (!_trackAction) {
        _trackAction = [](const QString& action) {
            // Nobody waits for the report; it never fails.
            PiwikTrackingService().trackAction(action);
        };
    }
    // The form comes before the prefill, which writes through control() and adds rows to
    // _userProperties. Prefilling also calls isMqtt5(), which needs the _projectManager set above.
    _form = buildFormGroup();
    _form->setParent(this);
    if (prefill) _prefill(*prefill);
}

PublishTopicViewmodel::~PublishTopicViewmodel() = default;

// Also sets _userProperties as a side effect. The returned group has no parent; the constructor
// takes it over.
FormGroup* PublishTopicViewmodel::buildFormGroup() {
    auto* form = new FormGroup();
    const QString tooLong = QStringLiteral("maxLength");
    form->addControl(kTopicName,
                     textControl({requiredText(), Validators::maxLength(200), _excludeMqttWildcards()},
                                 {{tooLong, QStringLiteral("fieldcontenttolong.error")},
                                  {QStringLiteral("wildcard"), QStringLiteral("publishtopicdialog.wildcardsError")}}));
    // Starts unset, which flagOf() reads as false: an untouched control publishes without
    // retaining.
    form->addControl(kRetain, new FormControl(QVariant(), {}));
    form->addControl(kPayload, textControl({Validators::maxLength(kMaxPayloadLength)},
                                           {{tooLong, QStringLiteral("publishtopicdialog.payload.error")}}));
    form->addControl(kContentType, textControl({Validators::maxLength(200)}, {{tooLong, kTooLongKey}}));
    // Optional, so there is no requiredText() here, but a response topic is a topic name as well
    // and may hold no wildcards.
    form->addControl(kResponseTopic,
                     textControl({Validators::maxLength(200), _excludeMqttWildcards()},
                                 {{tooLong, kTooLongKey},
                                  {QStringLiteral("wildcard"), QStringLiteral("publishtopicdialog.wildcardsError")}}));
    form->addControl(kCorrelationData, textControl({Validators::maxLength(1000)}, {{tooLong, kTooLongKey}}));
    auto* expiry = new FormControl(QVariant(), {_validateMessageExpiryInterval()});
    // The three ways to fail share one text, so the user sees the same hint for "-1", "4294967296"
    // and "abc".
    expiry->setValidationMessage(QStringLiteral("min"), kMessageExpiryError);
    expiry->setValidationMessage(QStringLiteral("max"), kMessageExpiryError);
    expiry->setValidationMessage(QStringLiteral("number"), kMessageExpiryError);
    form->addControl(kMessageExpiryInterval, expiry);
    form->addControl(kPayloadFormatUtf8, new FormControl(false, {}));
    // The array is part of the form and is also kept as a pointer, so that rows can be added and
    // removed without a lookup.
    _userProperties = new FormArray();
    form->addControl(kUserProperties, _userProperties);
    return form;
}

AbstractControl* PublishTopicViewmodel::control(const QString& name) const { return _form->control(name); }

// Asks for the current project at each call, so prefilling and publishing each go by the project
// open at that moment.
bool PublishTopicViewmodel::isMqtt5() const {
    const auto& project = _projectManager->currentProject();
    return project && project->mqttSettings.protocolVersion == MqttProtocolVersion::v5;
}

QStringList PublishTopicViewmodel::recentTopics() const {
    const auto& project = _projectManager->currentProject();
    return project ? project->recentTopics : QStringList();
}

// A new row's key is empty and therefore invalid until it is filled in; its value may stay empty.
void PublishTopicViewmodel::addUserProperty() {
    auto* group = new FormGroup();
    group->addControl(kKey, textControl({requiredText(), Validators::maxLength(200)}, {{QStringLiteral("maxLength"), kTooLongKey}}));
    group->addControl(kValue, textControl({Validators::maxLength(1000)}, {{QStringLiteral("maxLength"), kTooLongKey}}));
    _userProperties->append(group);
    notifyListeners();
}

// An index outside the rows is ignored without a notification. Later rows move down by one, so an
// index kept from before a removal names another row.
void PublishTopicViewmodel::removeUserProperty(int index) {
    if (index < 0 || index >= _userProperties->length()) return;
    _userProperties->removeAt(index);
    notifyListeners();
}

void PublishTopicViewmodel::prefillFromSelection(MessageViewerViewmodel* viewer) {
    if (!viewer || !viewer->selectedMessage()) return;
    _prefill(*viewer->selectedMessage());
}

// 4500 characters give pieces of 2000, 2000 and 500; an empty text gives no pieces.
QStringList PublishTopicViewmodel::piecesOf(const QString& text) const {
    QStringList pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = std::min<qsizetype>(kPayloadPieceLength, text.size() - at);
        // If character 1999 is the first half of a pair, this piece takes 1999 characters and the
        // pair opens the next one. Only a full piece can be shortened, as a shorter one ends the
        // text, so the length stays above zero and the loop moves on.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) --length;
        pieces.append(text.mid(at, length));
        at += length;
    }
    return pieces;
}

void PublishTopicViewmodel::_prefill(const ReceivedMqttMessage& message) {
    control(kTopicName)->setValue(message.topic);
    control(kRetain)->setValue(message.retain);
    // Malformed sequences become U+FFFD.
    control(kPayload)->setValue(QString::fromUtf8(message.payload));
    // For a message without properties, or a project that is not MQTT 5, the controls below keep
    // the values they have.
    if (!message.properties || !isMqtt5()) return;
    const MqttMessageProperties& p = *message.properties;
    // An absent property becomes an empty text, which buildProperties() turns back into an absent
    // one.
    control(kContentType)->setValue(p.contentType.value_or(QString()));
    control(kResponseTopic)->setValue(p.responseTopic.value_or(QString()));
    // Bytes that are no text would be altered on the way back: leave them out.
    if (p.correlationData && PayloadDecoding::isUtf8(*p.correlationData))
        control(kCorrelationData)->setValue(QString::fromUtf8(*p.correlationData));
    // An invalid QVariant stands for "no expiry": it passes the validator and gives no number when
    // read.
    control(kMessageExpiryInterval)->setValue(p.messageExpiryInterval ? QVariant(*p.messageExpiryInterval) : QVariant());
    control(kPayloadFormatUtf8)->setValue(p.payloadFormatUtf8);
    for (const MqttUserPropertyEntry& entry : p.userProperties) {
        // addUserProperty() appends at the end, so the last element is the new row. The cast
        // relies on the array holding only FormGroups, which is what addUserProperty() puts in.
        addUserProperty();
        AbstractControl* group = _userProperties->at(_userProperties->length() - 1);
        auto* g = static_cast<FormGroup*>(group);
        g->control(kKey)->setValue(entry.name);
        g->control(kValue)->setValue(entry.value);
    }
}

// Reads the controls as they stand without validating them; the publish methods call validate()
// first.
std::optional<MqttMessageProperties> PublishTopicViewmodel::buildProperties() const {
    if (!isMqtt5()) return std::nullopt;
    MqttMessageProperties p;
    const QString contentType = textOf(control(kContentType));
    // An empty field leaves the property unset, so the message carries no such property rather
    // than an empty one.
    if (!contentType.isEmpty()) p.contentType = contentType;
    const QString responseTopic = textOf(control(kResponseTopic));
    if (!responseTopic.isEmpty()) p.responseTopic = responseTopic;
    const QString correlationData = textOf(control(kCorrelationData));
    if (!correlationData.isEmpty()) p.correlationData = correlationData.toUtf8();
    // No range is checked at this point: without validation before it, "-5" would come through as
    // -5.
    p.messageExpiryInterval = wholeNumber(control(kMessageExpiryInterval)->value());
    p.payloadFormatUtf8 = flagOf(control(kPayloadFormatUtf8));
    // Rows keep their order, and equal keys are all kept: MQTT 5 allows a user property name to
    // occur more than once.
    for (int i = 0; i < _userProperties->length(); ++i) {
        const auto* group = static_cast<const FormGroup*>(_userProperties->at(i));
        p.userProperties.append({textOf(group->control(kKey)), textOf(group->control(kValue))});
    }
    return p;
}

// Marking everything as touched lets errors show on fields the user never visited.
bool PublishTopicViewmodel::validate() {
    _form->markAllAsTouched();
    _form->updateValueAndValidity();
    return _form->valid();
}

bool PublishTopicViewmodel::publishTopic() {
    // Reported before validation, so an attempt with an invalid form counts as well.
    _trackAction(QStringLiteral("Message published"));
    // Cleared first, so that an invalid form does not leave the reason of an earlier attempt
    // standing.
    _setErrorMessage({});
    if (!validate()) return false;
    return _publish(textOf(control(kPayload)), false);
}

bool PublishTopicViewmodel::publishTopicFromFile(const QString& path) {
    _setErrorMessage({});
    // Topic and properties have to be valid before the file is looked at.
    if (!validate()) return false;
    const QUrl url(path);
    const QString localPath = url.isLocalFile() ? url.toLocalFile() : path;
    const QString name = QFileInfo(localPath).fileName();
    QFile file(localPath);
    // The size first, so that a huge file is never read into memory.
    if (file.exists() && QFileInfo(localPath).isFile() && file.size() > kMaxFileSize) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.maxfilesize.error"),
                                    {{QStringLiteral("name"), name}, {QStringLiteral("max"), kMaxFileSize}}));
        return false;
    }
    // isFile() is false for a folder or a missing path, and open() is then not tried.
    if (!QFileInfo(localPath).isFile() || !file.open(QIODevice::ReadOnly)) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.filereaderror.error"),
                                    {{QStringLiteral("name"), name}, {QStringLiteral("reason"), file.errorString()}}));
        return false;
    }
    // Read at most one byte beyond the limit: a file that grew since its size
    // was asked is still refused.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    // The returned bytes cannot tell a failed read from an empty file, so the file's error state
    // is asked.
    if (file.error() != QFileDevice::NoError) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.filereaderror.error"),
                                    {{QStringLiteral("name"), name}, {QStringLiteral("reason"), file.errorString()}}));
        return false;
    }
    // 500000 bytes pass; 500001, the most the read above returns, stands for anything larger.
    if (bytes.size() > kMaxFileSize) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.maxfilesize.error"),
                                    {{QStringLiteral("name"), name}, {QStringLiteral("max"), kMaxFileSize}}));
        return false;
    }
    return _publish(bytes, true);
}

// Expects a validated form. `binary` picks both the payload's form and its declared type, which
// have to agree.
bool PublishTopicViewmodel::_publish(const QVariant& payload, bool binary) {
    const QString topic = textOf(control(kTopicName));  // as typed, not trimmed
    const bool retain = flagOf(control(kRetain));
    // The handlers for the two specific types stand before std::exception, so that their message()
    // gives the reason. An exception of an unrelated type passes on to the caller.
    try {
        // An empty payload is passed on like any other; with retain set, a broker takes it as the
        // order to delete the topic's retained message.
        const MqttAdapter::Payload body = binary ? MqttAdapter::Payload(payload.toByteArray())
                                                 : MqttAdapter::Payload(payload.toString());
        _messageViewer->publishTopic(topic, body, binary ? MqttPayloadType::binary : MqttPayloadType::string, retain,
                                     MqttQos::atLeastOnce, buildProperties());
        return true;
    } catch (const VlmServiceException& e) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.publishfailed.error"),
                                    {{QStringLiteral("reason"), e.message()}}));
    } catch (const VlmError& e) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.publishfailed.error"),
                                    {{QStringLiteral("reason"), e.message()}}));
    } catch (const std::exception& e) {
        _setErrorMessage(translated(QStringLiteral("publishtopicdialog.publishfailed.error"),
                                    {{QStringLiteral("reason"), QString::fromUtf8(e.what())}}));
    }
    // Reached only after a handler has set the error text. The two-argument arg() fills both
    // places in one pass, so a "%2" inside the topic stays as it is.
    writeDiagnostic(QStringLiteral("Publishing to '%1' failed: %2").arg(topic, _errorMessage));
    return false;
}

// Signals only a change. Because each publish clears the text first, the same failure twice in a
// row is still signalled twice.
void PublishTopicViewmodel::_setErrorMessage(const QString& message) {
    if (message == _errorMessage) return;
    _errorMessage = message;
    Q_EMIT errorMessageChanged();
}
