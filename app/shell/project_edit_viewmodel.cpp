/*
 * Holds the project settings form: builds its controls with defaults and rules, fills it from a
 * project and writes it back into one. The constructor builds the form, loads the project and sets
 * which controls are enabled before it subscribes to value changes; after that, changes of the
 * protocol version and of the TLS and WebSocket boxes switch the dependent controls on or off.
 * Host and port of the listed test brokers are rewritten only through separate calls for host, TLS
 * and WebSocket edits. saveModel is the checked way into toProject, which creates the project or
 * edits the shared one in place.
 */
#include "app/shell/project_edit_viewmodel.h"

#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"

#include <cmath>
#include <limits>

namespace {

// The keys of the controls in the form. control() is callable from QML with the same texts, so
// changing a text here changes what its callers must pass.
const QString kProjectName = QStringLiteral("projectName");
const QString kMqttHostname = QStringLiteral("mqttHostname");
const QString kClientId = QStringLiteral("clientId");
const QString kPort = QStringLiteral("port");
const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kUseSsl = QStringLiteral("useSsl");
const QString kUseWebSocket = QStringLiteral("useWebSocket");
const QString kProtocolVersion = QStringLiteral("protocolVersion");
const QString kCleanStart = QStringLiteral("cleanStart");
const QString kSessionExpiryInterval = QStringLiteral("sessionExpiryInterval");
const QString kCaCertificate = QStringLiteral("caCertificate");
const QString kClientCertificate = QStringLiteral("clientCertificate");
const QString kClientKey = QStringLiteral("clientKey");
const QString kClientKeyPassword = QStringLiteral("clientKeyPassword");

constexpr int kDefaultPort = 1883;
constexpr int kMaxPort = 65535;

// A whole number given as a number or as a text of digits; none for anything else.
std::optional<qint64> wholeNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // The result is signed, so a value above the signed maximum counts as no number; casting
        // it would give a negative one.
        if (v > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // A double counts only when it has no fraction: 1883.0 gives 1883 and 1883.5 gives none.
        // The finite check and the size limit also keep the cast to qint64 within its range.
        const double v = value.toDouble();
        // Beyond 2^53 doubles are no longer exact; no bound of this form is near that.
        if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 9007199254740992.0) return std::nullopt;
        return qint64(v);
    }
    case QMetaType::QString: {
        bool ok = false;
        // Spaces around the digits are accepted, so " 1883 " gives 1883. Empty text, "12.0" and
        // numbers too large for 64 bits fail the conversion and give none.
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Both bounds are included: with 1 and 65535, the values 1 and 65535 pass while 0 and 65536 give
// none. A value out of range and one that is no number look the same to the caller.
std::optional<qint64> wholeNumberWithin(const QVariant& value, qint64 lowest, qint64 highest) {
    const std::optional<qint64> v = wholeNumber(value);
    if (!v || *v < lowest || *v > highest) return std::nullopt;
    return v;
}

// The name has to arrive as a string; a number or an invalid value gives none, which the form
// reports as a missing choice and toProject answers by keeping the current version.
std::optional<MqttProtocolVersion> protocolVersionOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return kMqttProtocolVersionNames.fromName(value.toString());
}

// Text of spaces alone counts as blank, in line with _trimmedOrNull, which stores such a path as
// none. The rule for the client key therefore judges a path the way it will be saved.
bool isBlank(const QVariant& value) { return Validators::isEmptyValue(value) || value.toString().trimmed().isEmpty(); }

// An optional text as the form gives it: no value stays none.
std::optional<QString> optionalText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

// The counterpart of optionalText: none becomes an invalid QVariant, which optionalText reads as
// none again, so an absent user name stays absent when a project is loaded and saved without
// edits.
QVariant textValue(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// A path trimmed, none when nothing is left.
std::optional<QString> _trimmedOrNull(const QVariant& value) {
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Only a real boolean is taken. Text such as "true" or an invalid value gives the fallback instead
// of being converted.
bool boolOr(const QVariant& value, bool fallback) {
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

// Error "number": a value is given but is not a whole number.
Validator requireWholeNumber() {
    // The predicate names the failing case: the error is set when the lambda returns true. An
    // empty value passes here and is left to the required rule, so that one field does not report
    // two errors for the same gap.
    return Validators::predicate(QStringLiteral("number"),
                                 [](const QVariant& v) { return !Validators::isEmptyValue(v) && !wholeNumber(v); });
}

}  // namespace

ProjectEditViewmodel::ProjectEditViewmodel(std::shared_ptr<Project> project, QSet<QString> otherNames, QObject* parent)
    : VlmChangeNotifier(parent), _project(std::move(project)), _otherNames(std::move(otherNames)) {
    // Building reads _project and _otherNames, so both must be set by then. The new form has no
    // owner until setParent ties its lifetime to this object.
    _form = buildFormGroup();
    _form->setParent(this);
    // The project is loaded before the subscriptions below exist, so loading notifies nobody
    // through them. That is why the two update calls must follow by hand: without them the
    // controls would not match the loaded version, TLS and WebSocket values.
    fromProject();
    _updateMqtt5Controls();
    _updateCertificateControls();

    _valueSubscriptions << connect(control(kProtocolVersion), &AbstractControl::valueChanged, this, [this] {
        _updateMqtt5Controls();
        notifyListeners();
    });
    for (const QString& name : {kUseSsl, kUseWebSocket}) {
        _valueSubscriptions << connect(control(name), &AbstractControl::valueChanged, this, [this] {
            _updateCertificateControls();
            notifyListeners();
        });
    }
    // The rule of the client key also reads the certificate, but a change of the certificate does
    // not by itself rerun it. Without this, clearing the certificate while a key path is set would
    // leave the key's old result standing.
    _valueSubscriptions << connect(control(kClientCertificate), &AbstractControl::valueChanged, this,
                                   [this] { control(kClientKey)->updateValueAndValidity(); });
}

ProjectEditViewmodel::~ProjectEditViewmodel() = default;

// The upper bound of bounded() is excluded, so the ids run from 100 to 999998.
QString ProjectEditViewmodel::randomClientId(QRandomGenerator& random) {
    // Three digits at least, so that the id a new project starts with meets
    // the client id's length rule.
    return QString::number(random.bounded(100, 999999));
}

// Returns a form without an owner, which the constructor adopts. The values given here are the
// defaults of a new project; for an existing one fromProject replaces them. The key's rule keeps a
// plain pointer to the form, so it must not be run after the form is gone.
FormGroup* ProjectEditViewmodel::buildFormGroup() const {
    auto* form = new FormGroup();
    const auto add = [form](const QString& name, const QVariant& value, std::vector<Validator> validators,
                            const QList<QPair<QString, QString>>& messages = {}) {
        auto* c = new FormControl(value, std::move(validators));
        for (const auto& [error, key] : messages) c->setValidationMessage(error, key);
        form->addControl(name, c);
    };

    // Looked up as typed: exact, case-sensitive, not trimmed. The open
    // project's own stored name is not among the other names, so keeping it passes.
    const QSet<QString> otherNames = _otherNames;
    // The rule carries its own copy of the names as they were when the form was built. A name
    // stored while the dialog is open is not noticed.
    const Validator _requireUnusedName = Validators::predicate(
        QStringLiteral("nameTaken"), [otherNames](const QVariant& v) { return otherNames.contains(v.toString()); });

    // The error belongs to the key, not to the certificate: a key without a certificate is
    // rejected, while a certificate without a key passes this rule. The certificate is looked up
    // at each run, so its current value counts.
    const Validator _requireClientCertificate = [form](const AbstractControl& key) {
        const AbstractControl* certificate = form->control(kClientCertificate);
        if (!isBlank(key.value()) && (!certificate || isBlank(certificate->value())))
            return QVariantMap{{QStringLiteral("certificateRequired"), true}};
        return QVariantMap();
    };

    // The drop-down offers the two versions only; anything else counts as no choice.
    const Validator requireProtocolVersion = [](const AbstractControl& c) {
        return protocolVersionOf(c.value()) ? QVariantMap() : QVariantMap{{QStringLiteral("required"), true}};
    };

    const QString portError = QStringLiteral("projectedit.port.error");
    const QString sessionExpiryError = QStringLiteral("projectedit.sessionexpiry.error");
    // Only a new project gets a random id. With a project given the control starts empty, and
    // fromProject then puts in the stored id.
    const QVariant clientId = _project ? QVariant(QString()) : QVariant(randomClientId(*QRandomGenerator::global()));

    add(kProjectName, QString(),
        {Validators::required(), Validators::maxLength(30), Validators::minLength(3), _requireUnusedName},
        {{QStringLiteral("nameTaken"), QStringLiteral("projectedit.projectname.error")}});
    add(kMqttHostname, QString(), {Validators::required(), Validators::maxLength(100), Validators::minLength(5)});
    add(kClientId, clientId, {Validators::required(), Validators::maxLength(100), Validators::minLength(3)},
        {{QStringLiteral("minLength"), QStringLiteral("fieldcontenttoshort.error")},
         {QStringLiteral("maxLength"), QStringLiteral("fieldcontenttolong.error")}});
    // No required rule as such, but writing the project needs a port: an
    // empty port is reported like one that is not a number.
    add(kPort, kDefaultPort,
        {Validators::min(1), Validators::max(kMaxPort),
         Validators::predicate(QStringLiteral("number"), [](const QVariant& v) { return !wholeNumber(v); })},
        {{QStringLiteral("min"), portError}, {QStringLiteral("max"), portError}, {QStringLiteral("number"), portError}});
    add(kUsername, QString(), {Validators::maxLength(100)});
    add(kPassword, QString(), {Validators::maxLength(100)});
    add(kUseSsl, false, {});
    add(kUseWebSocket, false, {});
    add(kProtocolVersion, kMqttProtocolVersionNames.name(MqttProtocolVersion::v5), {requireProtocolVersion});
    add(kCleanStart, true, {});
    // The upper limit, 4294967295, does not fit a 32-bit int, hence the qint64 default. As a
    // double it is still exact, so the limit itself is accepted and 4294967296 is not.
    add(kSessionExpiryInterval, qint64(0),
        {Validators::required(), Validators::min(0), Validators::max(double(kMaxSessionExpiryInterval)), requireWholeNumber()},
        {{QStringLiteral("min"), sessionExpiryError},
         {QStringLiteral("max"), sessionExpiryError},
         {QStringLiteral("number"), sessionExpiryError}});
    add(kCaCertificate, QString(), {});
    add(kClientCertificate, QString(), {});
    add(kClientKey, QString(), {_requireClientCertificate},
        {{QStringLiteral("certificateRequired"), QStringLiteral("projectedit.clientkey.error")}});
    add(kClientKeyPassword, QString(), {});
    return form;
}

AbstractControl* ProjectEditViewmodel::control(const QString& name) const { return _form->control(name); }

// The table is built once and lives until the program ends, so the pointers that testBrokerInField
// returns into it stay valid. It lists only the WebSocket ports; the ports without WebSocket are
// the same for each broker and stand in _setPortNumber.
const QList<ProjectEditViewmodel::TestBroker>& ProjectEditViewmodel::testBrokerTable() {
    static const QList<TestBroker> table{
        {QStringLiteral("test.mosquitto.org"), 8080, 8081},
        {QStringLiteral("broker.hivemq.com"), 8000, 8884},
        {QStringLiteral("broker.emqx.io"), 8083, 8084},
    };
    return table;
}

QStringList ProjectEditViewmodel::testBrokers() {
    QStringList hosts;
    for (const auto& broker : testBrokerTable()) hosts << broker.host;
    return hosts;
}

// The match is exact: other capitals, added spaces or another path make it an ordinary host, for
// which null is returned and neither host nor port is touched.
const ProjectEditViewmodel::TestBroker* ProjectEditViewmodel::testBrokerInField() const {
    const QString text = valueOf(kMqttHostname).toString();
    for (const auto& broker : testBrokerTable())
        if (text == broker.host || text == broker.host + QStringLiteral("/mqtt")) return &broker;
    return nullptr;
}

// Adds "/mqtt" for WebSocket and removes it otherwise. Since both spellings are recognised, the
// boxes can be switched back and forth without the suffix piling up. The value is set only when it
// differs, which spares a needless change.
void ProjectEditViewmodel::_setHostname() {
    const TestBroker* broker = testBrokerInField();
    if (!broker) return;
    const bool webSocket = boolOr(valueOf(kUseWebSocket), false);
    const QString wanted = webSocket ? broker->host + QStringLiteral("/mqtt") : broker->host;
    if (valueOf(kMqttHostname).toString() != wanted) control(kMqttHostname)->setValue(wanted);
}

void ProjectEditViewmodel::_setPortNumber() {
    const TestBroker* broker = testBrokerInField();
    if (!broker) return;
    const bool webSocket = boolOr(valueOf(kUseWebSocket), false);
    const bool tls = boolOr(valueOf(kUseSsl), false);
    // For the third broker of the table this gives 8083 with WebSocket alone, 8084 with WebSocket
    // and TLS, 8883 with TLS alone and 1883 with neither. A port typed by hand for a test broker
    // is replaced.
    const int port = webSocket ? (tls ? broker->secureWebSocketPort : broker->webSocketPort) : (tls ? 8883 : 1883);
    control(kPort)->setValue(port);
}

void ProjectEditViewmodel::hostnameFieldChanged(const QString& text) {
    // An invalid value reads as an empty string and would look equal to an empty text. The second
    // test makes sure that the control then gets a real, empty string.
    if (valueOf(kMqttHostname).toString() != text || !valueOf(kMqttHostname).isValid())
        control(kMqttHostname)->setValue(text);
    _setHostname();
    _setPortNumber();
}

// Reads the box from the form, so the control must already hold the new state when this is called;
// otherwise host and port are set for the old transport.
void ProjectEditViewmodel::webSocketChanged() {
    _setHostname();
    _setPortNumber();
}

// TLS changes the port only; the host's spelling depends on WebSocket alone.
void ProjectEditViewmodel::sslChanged() { _setPortNumber(); }

// The control is used without a null check, so the name must be one that buildFormGroup added.
QVariant ProjectEditViewmodel::valueOf(const QString& name) const { return control(name)->value(); }

void ProjectEditViewmodel::setIsPasswordObscureText(bool value) {
    _isPasswordObscureText = value;
    notifyListeners();
}

void ProjectEditViewmodel::setIsKeyPasswordObscureText(bool value) {
    _isKeyPasswordObscureText = value;
    notifyListeners();
}

bool ProjectEditViewmodel::isCertificateEnabled() const {
    return boolOr(valueOf(kUseSsl), false) && !boolOr(valueOf(kUseWebSocket), false);
}

void ProjectEditViewmodel::_updateMqtt5Controls() {
    // An unknown or missing version counts as not MQTT 5 and disables both controls.
    const bool mqtt5 = protocolVersionOf(valueOf(kProtocolVersion)) == MqttProtocolVersion::v5;
    for (const QString& name : {kCleanStart, kSessionExpiryInterval}) control(name)->setEnabled(mqtt5);
}

void ProjectEditViewmodel::_updateCertificateControls() {
    const bool enabled = isCertificateEnabled();
    for (const QString& name : {kCaCertificate, kClientCertificate, kClientKey, kClientKeyPassword})
        control(name)->setEnabled(enabled);
}

// Sets the controls directly, not through hostnameFieldChanged, so a stored port that differs from
// the test broker table is kept. Called again later, it overwrites unsaved edits.
void ProjectEditViewmodel::fromProject() {
    if (!_project) return;
    const MqttSettings& s = _project->mqttSettings;
    control(kProjectName)->setValue(_project->name);
    control(kMqttHostname)->setValue(s.hostname);
    control(kClientId)->setValue(s.clientId);
    control(kPort)->setValue(s.port);
    control(kUsername)->setValue(textValue(s.username));
    control(kPassword)->setValue(textValue(s.password));
    control(kUseSsl)->setValue(s.useSsl);
    control(kUseWebSocket)->setValue(s.useWebSockets);
    control(kProtocolVersion)->setValue(kMqttProtocolVersionNames.name(s.protocolVersion));
    control(kCleanStart)->setValue(s.cleanStart);
    control(kSessionExpiryInterval)->setValue(s.sessionExpiryInterval);
    control(kCaCertificate)->setValue(textValue(s.caCertificatePath));
    control(kClientCertificate)->setValue(textValue(s.clientCertificatePath));
    control(kClientKey)->setValue(textValue(s.clientKeyPath));
    control(kClientKeyPassword)->setValue(textValue(s.clientKeyPassword));
}

void ProjectEditViewmodel::toProject() {
    // The port is checked before the first write, so a throw leaves an existing project unchanged
    // and creates no new one.
    const std::optional<qint64> port = wholeNumberWithin(valueOf(kPort), 1, kMaxPort);
    if (!port) throw StateError(QStringLiteral("The port must be a whole number from 1 to 65535"));

    // The new project is kept in _project, so a second save edits that same object. In the other
    // branch the fields change in the shared project itself, and other holders of it see the new
    // values at once.
    if (!_project) {
        MqttSettings settings(valueOf(kMqttHostname).toString(), valueOf(kClientId).toString(), int(*port),
                              optionalText(valueOf(kUsername)), optionalText(valueOf(kPassword)));
        _project = std::make_shared<Project>(std::move(settings), valueOf(kProjectName).toString());
        _project->mqttSettings.useSsl = boolOr(valueOf(kUseSsl), false);
        _project->mqttSettings.useWebSockets = boolOr(valueOf(kUseWebSocket), false);
    } else {
        MqttSettings& s = _project->mqttSettings;
        _project->name = valueOf(kProjectName).toString();
        s.hostname = valueOf(kMqttHostname).toString();
        s.clientId = valueOf(kClientId).toString();
        s.port = int(*port);
        s.username = optionalText(valueOf(kUsername));
        s.password = optionalText(valueOf(kPassword));
        s.useSsl = boolOr(valueOf(kUseSsl), false);
        s.useWebSockets = boolOr(valueOf(kUseWebSocket), false);
    }

    // Taken only here because a new project does not exist before the branch above. The rest
    // applies to new and existing projects alike.
    MqttSettings& s = _project->mqttSettings;
    // The protocol version is validated before saving; a missing one keeps the current.
    s.protocolVersion = protocolVersionOf(valueOf(kProtocolVersion)).value_or(s.protocolVersion);
    // Disabled under MQTT 3.1.1 but kept. A value the form would reject
    // under MQTT 5 is never stored: it counts as absent.
    s.cleanStart = boolOr(valueOf(kCleanStart), true);
    // Text such as "-5" or a value of 4294967296 ends as 0 here. The range matches the form's own
    // rule, so a value that passed it is stored as it is.
    s.sessionExpiryInterval = wholeNumberWithin(valueOf(kSessionExpiryInterval), 0, kMaxSessionExpiryInterval).value_or(0);
    // The certificate fields are written whether or not their controls are enabled, so switching
    // TLS off does not erase the stored paths.
    s.caCertificatePath = _trimmedOrNull(valueOf(kCaCertificate));
    s.clientCertificatePath = _trimmedOrNull(valueOf(kClientCertificate));
    s.clientKeyPath = _trimmedOrNull(valueOf(kClientKey));
    // Unlike the paths, the password is not trimmed, since spaces at its ends belong to it.
    s.clientKeyPassword = optionalText(valueOf(kClientKeyPassword));
}

bool ProjectEditViewmodel::saveModel() {
    // Marking comes before the check, so a refused save also leaves the controls touched that the
    // user never visited.
    _form->markAllAsTouched();
    if (!_form->valid()) return false;
    toProject();
    return true;
}

void ProjectEditViewmodel::dispose() {
    // The handlers call notifyListeners, so they are cut off before the base class is disposed; a
    // later change of the form then no longer reaches this object. Clearing the list makes a
    // repeated call find nothing to disconnect.
    for (const QMetaObject::Connection& subscription : _valueSubscriptions) disconnect(subscription);
    _valueSubscriptions.clear();
    VlmChangeNotifier::dispose();
}
