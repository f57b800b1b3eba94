#pragma once

#include "app/model/project.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

// The form behind the project settings dialog: the project's name and its
// broker settings as fifteen controls of one form group, their rules, the
// defaults of a new project, and the mapping from a project into the form
// and back.
//
// The dialog builds one for each showing, with the open project (or none for
// a new one) and the names of the other stored projects, and disposes it when
// it closes. Nothing is written into the project before `saveModel` succeeds,
// so a cancelled dialog leaves it untouched.
//
// Control values: texts are QStrings (an invalid QVariant counts as empty),
// `port` and `sessionExpiryInterval` are whole numbers (a number or a text of
// digits), the three check boxes are booleans and `protocolVersion` is the
// version's name, "v311" or "v5".
class ProjectEditViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the project settings dialog with the project and the other names")
    Q_PROPERTY(bool isPasswordObscureText READ isPasswordObscureText WRITE setIsPasswordObscureText NOTIFY changed)
    Q_PROPERTY(bool isKeyPasswordObscureText READ isKeyPasswordObscureText WRITE setIsKeyPasswordObscureText NOTIFY changed)
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool isCertificateEnabled READ isCertificateEnabled NOTIFY changed)
    Q_PROPERTY(QStringList testBrokers READ testBrokers CONSTANT)

public:
    // Largest value of the MQTT 5 session expiry interval (a four-byte integer).
    static constexpr qint64 kMaxSessionExpiryInterval = 4294967295LL;

    // `project` is the live open project to edit in place, or null for a new one.
    ProjectEditViewmodel(std::shared_ptr<Project> project, QSet<QString> otherNames, QObject* parent = nullptr);
    ~ProjectEditViewmodel() override;

    bool isPasswordObscureText() const { return _isPasswordObscureText; }
    void setIsPasswordObscureText(bool value);
    bool isKeyPasswordObscureText() const { return _isKeyPasswordObscureText; }
    void setIsKeyPasswordObscureText(bool value);

    FormGroup* form() const { return _form; }
    // The control named `name` of the form; null for an unknown name.
    Q_INVOKABLE AbstractControl* control(const QString& name) const;

    // The project being edited; after a successful save of a new project, the new one.
    std::shared_ptr<Project> project() const { return _project; }
    const QSet<QString>& otherNames() const { return _otherNames; }

    // Certificate files apply to TLS over plain TCP only.
    bool isCertificateEnabled() const;

    // Fills the form from `project`; does nothing without one.
    void fromProject();
    // Writes the form into `project`, creating it when there is none. Expects
    // a valid form (`saveModel` checks first); throws StateError when the port
    // is not a whole number from 1 to 65535.
    void toProject();
    // Marks every control touched; when the form is valid writes the project
    // and returns true, else writes nothing and returns false.
    Q_INVOKABLE bool saveModel();

    // The public test brokers that the host field offers, in menu order.
    struct TestBroker {
        QString host;
        int webSocketPort;
        int secureWebSocketPort;
    };
    static const QList<TestBroker>& testBrokerTable();
    static QStringList testBrokers();

    // The host field changed (a test broker chosen, or an edit): takes the
    // text, then rewrites a test broker's host for the transport and sets its
    // port. Other hosts are left alone.
    Q_INVOKABLE void hostnameFieldChanged(const QString& text);
    // The WebSocket box changed: the test broker's host form, then its port.
    Q_INVOKABLE void webSocketChanged();
    // The TLS box changed: the test broker's port.
    Q_INVOKABLE void sslChanged();

    void dispose() override;

    // A client id for a new project: a decimal number of three to six digits,
    // drawn from an ordinary (not cryptographic) random source.
    static QString randomClientId(QRandomGenerator& random);

private:
    FormGroup* buildFormGroup() const;
    // The test broker that the host field holds, bare or followed by "/mqtt".
    const TestBroker* testBrokerInField() const;
    void _setHostname();
    void _setPortNumber();
    void _updateMqtt5Controls();
    void _updateCertificateControls();
    QVariant valueOf(const QString& name) const;

    bool _isPasswordObscureText = true;
    bool _isKeyPasswordObscureText = true;
    FormGroup* _form = nullptr;
    std::shared_ptr<Project> _project;
    QSet<QString> _otherNames;
    QList<QMetaObject::Connection> _valueSubscriptions;
};
