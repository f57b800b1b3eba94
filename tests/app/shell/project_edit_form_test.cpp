/*
 * Drives a project edit form through its view model and checks defaults, per-field rules,
 * switching of dependent fields, saving and broker presets. The tests build their own
 * ProjectEditViewmodel, either on nullptr for a new project or on the one from validProject(),
 * change controls by name and then read control state, saveModel() and project(). A refused save
 * leaves the project as it was, while a successful one fills the given object or creates a new
 * one. Disabled controls keep their values but drop their errors, and much of the checking turns
 * on that difference.
 */
#include "app/shell/project_edit_viewmodel.h"

#include "vlm_kit/src/models/forms/abstract_control.h"
#include "vlm_kit/src/models/forms/form_group.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace project_edit_form_test {

// Names held by other projects, passed as the model's second argument. "Office", the name used by
// validProject(), must stay out of this set, or the base form would start invalid and the tests
// built on it would stop at their first check.
const QSet<QString> kOtherNames{QStringLiteral("Home"), QStringLiteral("Lab")};

// A project that passes every rule, on MQTT 5 with TLS over TCP, so that
// every control starts enabled and valid.
std::shared_ptr<Project> validProject() {
    // Arguments are positional: host, client id, port, user name, password. Host and client id are
    // both strings, so swapping them would still compile.
    MqttSettings s(QStringLiteral("broker.example.net"), QStringLiteral("ombrix-7"), 8883, QStringLiteral("ann"),
                   QStringLiteral("s3cret"));
    s.useSsl = true;
    s.protocolVersion = MqttProtocolVersion::v5;
    // Clean start off and an expiry of 3600 both differ from a new form's defaults (true and 0),
    // so a field that is not loaded from the project shows up as a mismatch in the round trip
    // test.
    s.cleanStart = false;
    s.sessionExpiryInterval = 3600;
    s.caCertificatePath = QStringLiteral("/etc/ombrix/ca.pem");
    s.clientCertificatePath = QStringLiteral("/etc/ombrix/client.pem");
    s.clientKeyPath = QStringLiteral("/etc/ombrix/client.key");
    s.clientKeyPassword = QStringLiteral("k3y");
    return std::make_shared<Project>(s, QStringLiteral("Office"));
}

// `times` counts copies of the text, not UTF-16 units: 30 copies of an emoji make a string whose
// size() is 60.
QString repeat(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Names come out in the form's own control order, so comparing the result with a list also checks
// that order.
QStringList enabledControls(const ProjectEditViewmodel& vm) {
    QStringList names;
    for (const QString& name : vm.form()->controlNames())
        if (vm.control(name)->enabled()) names << name;
    return names;
}

TEST(ProjectEditForm, ANewProjectStartsWithTheDefaults) {
    ProjectEditViewmodel vm(nullptr, kOtherNames);
    // The raw value includes disabled controls, which is why the certificate fields can be
    // compared even when they are off.
    const QVariantMap value = vm.form()->rawValue().toMap();

    EXPECT_EQ(vm.form()->controlNames(),
              (QStringList{"projectName", "mqttHostname", "clientId", "port", "username", "password", "useSsl",
                           "useWebSocket", "protocolVersion", "cleanStart", "sessionExpiryInterval", "caCertificate",
                           "clientCertificate", "clientKey", "clientKeyPassword"}));
    EXPECT_EQ(value.value("port").toInt(), 1883);
    EXPECT_EQ(value.value("protocolVersion").toString(), "v5");
    EXPECT_EQ(value.value("cleanStart"), QVariant(true));
    EXPECT_EQ(value.value("sessionExpiryInterval").toLongLong(), 0);
    EXPECT_EQ(value.value("useSsl"), QVariant(false));
    EXPECT_EQ(value.value("useWebSocket"), QVariant(false));
    // The id is random, so only its shape is checked: three to six digits without a leading zero.
    EXPECT_TRUE(value.value("clientId").toString().contains(QRegularExpression("^[1-9][0-9]{2,5}$")))
        << value.value("clientId").toString().toStdString();
    // MQTT 5 options on, certificate files off until TLS is chosen.
    EXPECT_EQ(enabledControls(vm),
              (QStringList{"projectName", "mqttHostname", "clientId", "port", "username", "password", "useSsl",
                           "useWebSocket", "protocolVersion", "cleanStart", "sessionExpiryInterval"}));
    EXPECT_TRUE(vm.isPasswordObscureText());
    EXPECT_TRUE(vm.isKeyPasswordObscureText());
    // No project exists until a save succeeds; opening the form does not create an empty one.
    EXPECT_EQ(vm.project(), nullptr);

    // Only the name and the host are left for the user to fill.
    QStringList invalid;
    // Errors are present before the user has touched anything. Joining name and key in one string
    // makes a failure show both the field and its message.
    for (const QString& name : vm.form()->controlNames())
        if (vm.control(name)->invalid()) invalid << name + ":" + vm.control(name)->errorKey();
    EXPECT_EQ(invalid, (QStringList{"projectName:vlm.common.fieldrequired", "mqttHostname:vlm.common.fieldrequired"}));
}

TEST(ProjectEditForm, GeneratedClientIdsAreDecimalAndLongEnoughForTheirOwnRule) {
    // The fixed seed makes each run draw the same ids, so a failure can be repeated.
    QRandomGenerator random(20240501);
    for (int i = 0; i < 200000; ++i) {
        const QString id = ProjectEditViewmodel::randomClientId(random);
        bool ok = false;
        const int n = id.toInt(&ok);
        // Converting to a number and back catches what toInt() alone accepts: "007" parses as 7,
        // which prints as "7" and differs. Three characters is the client id's own minimum, since
        // "42" is refused and "420" passes. ASSERT ends the test at the first bad id instead of
        // reporting thousands.
        ASSERT_TRUE(ok && n < 999999 && QString::number(n) == id && id.size() >= 3) << id.toStdString();
    }
}

// Each case sets one control of an otherwise valid form and names the error
// that the field shows first (its translation key), or none.
TEST(ProjectEditForm, EachFieldShowsTheFirstBrokenRule) {
    struct Case {
        const char* control;
        // A QVariant, because the type matters as well as the content: the port is tried as int,
        // double, text, empty text and a null variant.
        QVariant value;
        const char* error;  // empty: valid
        const char* key;
    };
    // Thirty of these take 60 UTF-16 units yet must pass the limit of 30, so name length has to be
    // counted in code points; a check on QString::size() would refuse them.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    // Shared by several fields. The client id has its own keys without the "common." prefix, so
    // its rows spell them out.
    const char* shortKey = "common.fieldcontenttoshort.error";
    const char* longKey = "common.fieldcontenttolong.error";
    // Limits are mostly tested in pairs on either side, such as names of 2 and 3 characters, names
    // of 30 and 31, or ports 65535 and 65536. An empty port breaks "number" rather than
    // "required", while an unknown protocol version such as "v4" counts as a missing one.
    const std::vector<Case> cases{
        {"projectName", QString(), "required", "vlm.common.fieldrequired"},
        {"projectName", QString("ab"), "minLength", shortKey},
        {"projectName", QString("abc"), "", ""},
        {"projectName", repeat("n", 30), "", ""},
        {"projectName", repeat(emoji, 30), "", ""},
        {"projectName", repeat("n", 31), "maxLength", longKey},
        // the open project keeps its own name; another stored one is taken,
        // looked up exactly as typed
        {"projectName", QString("Office"), "", ""},
        {"projectName", QString("Home"), "nameTaken", "projectedit.projectname.error"},
        {"projectName", QString("home"), "", ""},
        {"projectName", QString("Home "), "", ""},
        {"mqttHostname", QString(), "required", "vlm.common.fieldrequired"},
        {"mqttHostname", QString("host"), "minLength", shortKey},
        {"mqttHostname", QString("hostx"), "", ""},
        {"mqttHostname", repeat("h", 100), "", ""},
        {"mqttHostname", repeat("h", 101), "maxLength", longKey},
        {"clientId", QString(), "required", "vlm.common.fieldrequired"},
        {"clientId", QString("42"), "minLength", "fieldcontenttoshort.error"},
        {"clientId", QString("420"), "", ""},
        {"clientId", repeat("c", 101), "maxLength", "fieldcontenttolong.error"},
        {"port", 0, "min", "projectedit.port.error"},
        {"port", 1, "", ""},
        {"port", 65535, "", ""},
        {"port", 65536, "max", "projectedit.port.error"},
        {"port", QString("8883"), "", ""},
        {"port", QString("88a3"), "number", "projectedit.port.error"},
        {"port", 1883.5, "number", "projectedit.port.error"},
        {"port", QString(), "number", "projectedit.port.error"},
        {"port", QVariant(), "number", "projectedit.port.error"},
        {"username", repeat("u", 100), "", ""},
        {"username", repeat("u", 101), "maxLength", longKey},
        {"password", repeat("p", 101), "maxLength", longKey},
        {"protocolVersion", QVariant(), "required", "vlm.common.fieldrequired"},
        {"protocolVersion", QString("v4"), "required", "vlm.common.fieldrequired"},
        {"protocolVersion", QString("v311"), "", ""},
        {"sessionExpiryInterval", QVariant(), "required", "vlm.common.fieldrequired"},
        {"sessionExpiryInterval", -1, "min", "projectedit.sessionexpiry.error"},
        {"sessionExpiryInterval", 0, "", ""},
        {"sessionExpiryInterval", qint64(4294967295LL), "", ""},
        {"sessionExpiryInterval", qint64(4294967296LL), "max", "projectedit.sessionexpiry.error"},
        {"sessionExpiryInterval", QString("1h"), "number", "projectedit.sessionexpiry.error"},
    };
    for (const Case& c : cases) {
        // A new model for each row keeps one row's value from affecting the next.
        ProjectEditViewmodel vm(validProject(), kOtherNames);
        // Starting from a valid form means that an error seen later comes from the single control
        // changed below.
        ASSERT_TRUE(vm.form()->valid()) << c.control;
        AbstractControl* control = vm.control(c.control);
        control->setValue(c.value);
        // Cut to 40 characters because some rows hold strings of 101. A null variant prints as
        // nothing after the equals sign.
        const std::string what = std::string(c.control) + " = " + c.value.toString().left(40).toStdString();
        if (*c.error == '\0') {
            EXPECT_TRUE(control->valid()) << what << " " << control->errorKey().toStdString();
            EXPECT_TRUE(vm.form()->valid()) << what;
        } else {
            // hasError() takes the rule's name and errorKey() gives the translation key to show.
            // Both are checked, since one key can serve several rules: the port uses the same one
            // for "min", "max" and "number".
            EXPECT_TRUE(control->hasError(c.error)) << what << " " << control->errorKey().toStdString();
            EXPECT_EQ(control->errorKey().toStdString(), c.key) << what;
            EXPECT_FALSE(vm.form()->valid()) << what;
        }
    }
}

TEST(ProjectEditForm, TheProtocolVersionSwitchesTheMqtt5Options) {
    ProjectEditViewmodel vm(validProject(), kOtherNames);
    int notifications = 0;
    vm.addListener([&] { ++notifications; });
    AbstractControl* expiry = vm.control("sessionExpiryInterval");
    AbstractControl* cleanStart = vm.control("cleanStart");
    // Watches for value signals caused by enabling or disabling; the count must still be 0 after a
    // full switch to 3.1.1 and back.
    QSignalSpy cleanStartValues(cleanStart, &AbstractControl::valueChanged);

    // The bad value is set while the option is still on. The refused save proves that -1 blocks
    // saving, which gives the later successful save its meaning.
    expiry->setValue(-1);
    ASSERT_FALSE(vm.saveModel());

    // MQTT 3.1.1: both options off at once, their errors gone, saving allowed.
    vm.control("protocolVersion")->setValue(QStringLiteral("v311"));
    // One notification, for the version change: neither the expiry edit nor the refused save adds
    // to the count.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(cleanStart->disabled());
    EXPECT_TRUE(expiry->disabled());
    EXPECT_TRUE(expiry->errors().isEmpty());
    // Their values are kept, but one the form would reject is not stored.
    ASSERT_TRUE(vm.saveModel());
    EXPECT_EQ(vm.project()->mqttSettings.protocolVersion, MqttProtocolVersion::v311);
    EXPECT_FALSE(vm.project()->mqttSettings.cleanStart);
    // The control still holds -1, but 0 is stored: neither the rejected number nor the project's
    // earlier 3600.
    EXPECT_EQ(vm.project()->mqttSettings.sessionExpiryInterval, 0);

    // Back on MQTT 5: on again and checked again.
    vm.control("protocolVersion")->setValue(QStringLiteral("v5"));
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(cleanStart->enabled());
    // The -1 survived being disabled, so enabling the control brings its "min" error back without
    // any new input.
    EXPECT_TRUE(expiry->hasError("min"));
    EXPECT_FALSE(vm.form()->valid());
    EXPECT_EQ(cleanStartValues.count(), 0);

    // Once disposed the form is left alone and nobody hears of it.
    vm.dispose();
    vm.control("protocolVersion")->setValue(QStringLiteral("v311"));
    // A live model would have disabled this control on the switch to 3.1.1, as it did above.
    EXPECT_TRUE(expiry->enabled());
    EXPECT_EQ(notifications, 2);
}

// TLS and WebSocket decide whether certificate files apply; the key needs a
// certificate whenever they do, and the key's error follows the certificate
// field at once.
TEST(ProjectEditForm, CertificateFilesApplyOnlyToTlsOverTcp) {
    struct Case {
        bool useSsl;
        bool useWebSocket;
        const char* certificate;
        bool enabled;
        bool keyError;
    };
    // All four flag combinations appear, and TLS over TCP is repeated with three certificate
    // values. A certificate of blanks counts as none, so "   " leaves the key in error just as ""
    // does.
    const std::vector<Case> cases{
        {true, false, "", true, true},
        {true, false, "   ", true, true},
        {true, false, "client.pem", true, false},
        {true, true, "", false, false},
        {false, false, "", false, false},
        {false, true, "", false, false},
    };
    const QStringList certificateControls{"caCertificate", "clientCertificate", "clientKey", "clientKeyPassword"};
    for (const Case& c : cases) {
        ProjectEditViewmodel vm(nullptr, {});
        int notifications = 0;
        vm.addListener([&] { ++notifications; });
        // The key is entered first, while certificates are still off, so its error has to come
        // from later changes to other fields.
        vm.control("clientKey")->setValue(QStringLiteral("client.key"));
        vm.control("useSsl")->setValue(c.useSsl);
        vm.control("useWebSocket")->setValue(c.useWebSocket);
        vm.control("clientCertificate")->setValue(QString::fromLatin1(c.certificate));
        const std::string what = std::string("ssl ") + (c.useSsl ? "on" : "off") + ", websocket " +
                                 (c.useWebSocket ? "on" : "off") + ", certificate '" + c.certificate + "'";

        // Only a real change of a flag counts. Both start as false, so setting false again adds
        // nothing: both on gives 2, both off gives 0. WebSocket alone gives 1 even though the
        // certificate fields stay off throughout, and editing the key or the certificate gives
        // none.
        EXPECT_EQ(notifications, int(c.useSsl) + int(c.useWebSocket)) << what;
        EXPECT_EQ(vm.isCertificateEnabled(), c.enabled) << what;
        for (const QString& name : certificateControls) EXPECT_EQ(vm.control(name)->enabled(), c.enabled) << what;
        EXPECT_EQ(vm.control("clientKey")->hasError("certificateRequired"), c.keyError) << what;
        if (c.keyError) {
            EXPECT_EQ(vm.control("clientKey")->errorKey(), "projectedit.clientkey.error");
            // Only the certificate is edited here; the key must become valid without being set
            // again.
            vm.control("clientCertificate")->setValue(QStringLiteral("client.pem"));
            EXPECT_TRUE(vm.control("clientKey")->valid()) << what;
        }
    }
}

// An existing project goes into the form field by field and comes back
// unchanged; the form writes into the live project itself.
TEST(ProjectEditForm, AnEditedProjectRoundTripsThroughTheForm) {
    struct Case {
        const char* name;
        std::function<void(MqttSettings&)> change;
    };
    // Each change is applied to a fresh validProject(). Several rows put values in fields that the
    // form then disables, such as an expiry of 86400 under MQTT 3.1.1, and these must survive a
    // save. Unlike the -1 in the protocol test, they are values the form would accept.
    const std::vector<Case> cases{
        {"MQTT 5 with TLS files", [](MqttSettings&) {}},
        {"MQTT 3.1.1 keeps its MQTT 5 options",
         [](MqttSettings& s) {
             s.protocolVersion = MqttProtocolVersion::v311;
             s.sessionExpiryInterval = 86400;
         }},
        {"plain WebSocket keeps the certificate files",
         [](MqttSettings& s) {
             s.useSsl = false;
             s.useWebSockets = true;
         }},
        {"no user name, an empty password, no key password",
         [](MqttSettings& s) {
             // The user name is unset while the password is set but empty, so both states of an
             // optional text pass through the form.
             s.username.reset();
             s.password = QString();
             s.clientKeyPassword.reset();
             s.useSsl = false;
         }},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Project> project = validProject();
        c.change(project->mqttSettings);
        // A copy by value, taken before the model exists. Saving writes into `project` itself, so
        // comparing it with another pointer to the same object would prove nothing.
        const Project before = *project;
        ProjectEditViewmodel vm(project, kOtherNames);

        const MqttSettings& s = before.mqttSettings;
        // Unset optional texts become null variants. The three certificate paths are dereferenced
        // without a check, so a new row that resets one of them needs the same treatment here as
        // the user name.
        const QVariantMap expected{
            {"projectName", before.name},
            {"mqttHostname", s.hostname},
            {"clientId", s.clientId},
            {"port", s.port},
            {"username", s.username ? QVariant(*s.username) : QVariant()},
            {"password", s.password ? QVariant(*s.password) : QVariant()},
            {"useSsl", s.useSsl},
            {"useWebSocket", s.useWebSockets},
            {"protocolVersion", kMqttProtocolVersionNames.name(s.protocolVersion)},
            {"cleanStart", s.cleanStart},
            {"sessionExpiryInterval", s.sessionExpiryInterval},
            {"caCertificate", *s.caCertificatePath},
            {"clientCertificate", *s.clientCertificatePath},
            {"clientKey", *s.clientKeyPath},
            {"clientKeyPassword", s.clientKeyPassword ? QVariant(*s.clientKeyPassword) : QVariant()},
        };
        const QVariantMap filled = vm.form()->rawValue().toMap();
        // Compared as text, so differing integer types do not matter and a null variant equals an
        // empty string.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(filled.value(it.key()).toString(), it.value().toString()) << c.name << ": " << it.key().toStdString();

        ASSERT_TRUE(vm.saveModel()) << c.name;
        // Compares pointers: the model must hand back the very object it was given, not an equal
        // copy.
        EXPECT_EQ(vm.project(), project) << c.name;
        // The dump makes a mismatch readable, but it covers only the connection settings; the
        // project name is checked by the full comparison that follows.
        EXPECT_EQ(project->mqttSettings.toJson().dump(), s.toJson().dump()) << c.name;
        EXPECT_TRUE(*project == before) << c.name;
    }
}

TEST(ProjectEditForm, ANewProjectIsBuiltFromTheFormAsTyped) {
    ProjectEditViewmodel vm(nullptr, kOtherNames);
    // The values are deliberately untidy: the port is text, several strings have outer blanks, and
    // the certificate fields are filled although plain WebSocket disables them.
    const QVariantMap typed{
        {"projectName", " Plant 7"},
        {"mqttHostname", "broker.example.net/mqtt"},
        {"clientId", "plant-7"},
        {"port", "8884"},
        {"username", ""},
        {"password", " pw "},
        {"useSsl", false},
        {"useWebSocket", true},
        {"protocolVersion", "v311"},
        {"cleanStart", false},
        {"sessionExpiryInterval", 120},
        {"caCertificate", "  /certs/ca.pem \t"},
        {"clientCertificate", "   "},
        {"clientKey", ""},
        {"clientKeyPassword", " kp "},
    };
    vm.form()->setValue(typed);
    ASSERT_TRUE(vm.saveModel());
    ASSERT_NE(vm.project(), nullptr);

    const Project& p = *vm.project();
    // The name keeps its leading blank, in line with names being looked up exactly as typed.
    EXPECT_EQ(p.name, " Plant 7");
    EXPECT_TRUE(p.topicSubscriptions.empty());
    // Blanks around the password stay, because they may be part of it. The empty user name is
    // expected as an empty string.
    MqttSettings expected(QStringLiteral("broker.example.net/mqtt"), QStringLiteral("plant-7"), 8884, QString(),
                          QStringLiteral(" pw "));
    expected.useWebSockets = true;
    expected.protocolVersion = MqttProtocolVersion::v311;
    expected.cleanStart = false;
    expected.sessionExpiryInterval = 120;
    // File paths are trimmed, so "  /certs/ca.pem \t" loses its blanks and tab. The client
    // certificate, all blanks, and the empty key are left unset in `expected`, while the key
    // password keeps its blanks.
    expected.caCertificatePath = QStringLiteral("/certs/ca.pem");
    expected.clientKeyPassword = QStringLiteral(" kp ");
    EXPECT_EQ(p.mqttSettings.toJson().dump(), expected.toJson().dump());
}

TEST(ProjectEditForm, AFailedSaveShowsEveryErrorAndWritesNothing) {
    const std::shared_ptr<Project> project = validProject();
    const Project before = *project;
    ProjectEditViewmodel vm(project, kOtherNames);
    // Taken by another project, so this edit is refused.
    vm.control("projectName")->setValue(QStringLiteral("Lab"));
    // A valid edit among two invalid ones: it must not reach the project either, which rules out a
    // save that writes the good fields and skips the rest.
    vm.control("mqttHostname")->setValue(QStringLiteral("changed.example.net"));
    vm.control("port")->setValue(0);

    EXPECT_FALSE(vm.saveModel());
    // Every control is marked, including the ones never edited.
    for (const QString& name : vm.form()->controlNames()) EXPECT_TRUE(vm.control(name)->touched()) << name.toStdString();
    EXPECT_TRUE(*project == before);

    // A new form fails on its empty name and host, and the refused save must not leave a project
    // behind.
    ProjectEditViewmodel fresh(nullptr, kOtherNames);
    EXPECT_FALSE(fresh.saveModel());
    EXPECT_EQ(fresh.project(), nullptr);
}

// The test brokers of the host field: each step of a user's session and the
// host and port the form then holds.
TEST(ProjectEditForm, TestBrokersFollowTheTransport) {
    struct Step {
        const char* what;
        // Performs the user's action on the model; host and port are then compared with the state
        // the form should have reached.
        std::function<void(ProjectEditViewmodel&)> act;
        QString host;
        int port;
    };
    // The returned function keeps only the pointer, which is fine for the string literals used
    // below; a temporary buffer would be gone before the step runs.
    const auto choose = [](const char* host) {
        return [host](ProjectEditViewmodel& vm) { vm.hostnameFieldChanged(QString::fromLatin1(host)); };
    };
    const auto box = [](const char* name, bool on) {
        return [name, on](ProjectEditViewmodel& vm) {
            // The control is set before the handler is called: the handlers take no argument, so
            // the new state has to be in the form already.
            vm.control(QString::fromLatin1(name))->setValue(on);
            // Any name other than "useWebSocket" ends in sslChanged(), so a step for a third check
            // box would need its own branch.
            if (QString::fromLatin1(name) == QStringLiteral("useWebSocket")) vm.webSocketChanged();
            else vm.sslChanged();
        };
    };
    // Steps build on one another within a session. For the second broker the port goes 1883, 8883
    // with TLS, 8884 with TLS and WebSocket, then 8000 with WebSocket alone, and "/mqtt" is
    // present only while WebSocket is on. Hosts that are not an exact match, by case or by a
    // leading blank, keep both name and port, and so does an empty host.
    const std::vector<std::vector<Step>> sessions{
        {
            {"second broker, plain", choose("broker.hivemq.com"), "broker.hivemq.com", 1883},
            {"TLS on", box("useSsl", true), "broker.hivemq.com", 8883},
            {"WebSocket on", box("useWebSocket", true), "broker.hivemq.com/mqtt", 8884},
            {"TLS off", box("useSsl", false), "broker.hivemq.com/mqtt", 8000},
            {"WebSocket off", box("useWebSocket", false), "broker.hivemq.com", 1883},
        },
        {
            {"WebSocket on first", box("useWebSocket", true), "", 1883},
            {"first broker over WebSocket", choose("test.mosquitto.org"), "test.mosquitto.org/mqtt", 8080},
            {"TLS on", box("useSsl", true), "test.mosquitto.org/mqtt", 8081},
            {"WebSocket off keeps TLS", box("useWebSocket", false), "test.mosquitto.org", 8883},
        },
        {
            {"third broker typed with its path, WebSocket off", choose("broker.emqx.io/mqtt"), "broker.emqx.io", 1883},
            {"WebSocket on", box("useWebSocket", true), "broker.emqx.io/mqtt", 8083},
            {"TLS on", box("useSsl", true), "broker.emqx.io/mqtt", 8084},
        },
        {
            {"another host keeps its port", choose("broker.local"), "broker.local", 1883},
            {"TLS on changes nothing", box("useSsl", true), "broker.local", 1883},
            {"WebSocket on changes nothing", box("useWebSocket", true), "broker.local", 1883},
            {"case counts", choose("Test.Mosquitto.org"), "Test.Mosquitto.org", 1883},
            {"blanks count", choose(" broker.emqx.io"), " broker.emqx.io", 1883},
        },
    };
    for (const auto& session : sessions) {
        // One model per session, not per step, since each step starts from the host, port and
        // flags left by the one before.
        ProjectEditViewmodel vm(nullptr, kOtherNames);
        for (const Step& step : session) {
            step.act(vm);
            EXPECT_EQ(vm.control(QStringLiteral("mqttHostname"))->value().toString(), step.host) << step.what;
            EXPECT_EQ(vm.control(QStringLiteral("port"))->value().toInt(), step.port) << step.what;
        }
    }
    // The offered names carry no path or port, and their order is part of the check.
    EXPECT_EQ(ProjectEditViewmodel::testBrokers(),
              (QStringList{"test.mosquitto.org", "broker.hivemq.com", "broker.emqx.io"}));
}

}  // namespace project_edit_form_test
