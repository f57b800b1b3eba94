#pragma once

#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/received_mqtt_message.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class MessageViewer;
class MessageViewerViewmodel;
class ProjectManager;

// The form of the publish dialog: topic, retain flag, a typed payload (or a
// file's bytes) and, for an MQTT 5 project, the message's properties with its
// user properties. Publishing hands the message to the message viewer with
// QoS 1; the dialog offers no choice of QoS.
//
// A publish that cannot go out (the form is not valid, the file is too large
// or unreadable, the main connection is down) returns false; apart from an
// invalid form, `errorMessage` then says why in the user's words, so that the
// dialog can show it and stay open.
//
// It notifies its listeners only when a user property is added or removed.
class PublishTopicViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* userProperties READ userProperties CONSTANT)
    Q_PROPERTY(bool isMqtt5 READ isMqtt5 CONSTANT)
    Q_PROPERTY(QStringList recentTopics READ recentTopics CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // Largest file that may be published, in bytes.
    static constexpr qint64 kMaxFileSize = 500000;
    // Most characters the payload field takes.
    static constexpr int kMaxPayloadLength = 20000;
    // Characters per piece when a long payload is shown in pieces.
    static constexpr int kPayloadPieceLength = 2000;
    static constexpr qint64 kMaxMessageExpiryInterval = 4294967295LL;

    // What the dialog reports and publishes through; empty members are taken
    // from the service registry (the tracker then reports to the analytics service).
    struct Dependencies {
        MessageViewer* messageViewer = nullptr;
        ProjectManager* projectManager = nullptr;
        std::function<void(const QString& action)> trackAction;
    };

    // For screens: the registry's services, no message to start from.
    explicit PublishTopicViewmodel(QObject* parent = nullptr);
    PublishTopicViewmodel(std::optional<ReceivedMqttMessage> prefill, Dependencies dependencies,
                          QObject* parent = nullptr);
    ~PublishTopicViewmodel() override;

    FormGroup* form() const { return _form; }
    FormArray* userProperties() const { return _userProperties; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;

    // The open project speaks MQTT 5; false without a project.
    bool isMqtt5() const;
    // The open project's recent topics, newest first; empty without a project.
    QStringList recentTopics() const;
    QString errorMessage() const { return _errorMessage; }

    // Fills the form from the message selected in `viewer`; nothing when none is.
    Q_INVOKABLE void prefillFromSelection(MessageViewerViewmodel* viewer);

    // A payload longer than the field takes (one filled in from a message)
    // is shown in pieces of kPayloadPieceLength characters, so that only
    // the pieces in view are laid out: `text` cut so, never inside a
    // surrogate pair. Joined, the pieces are `text`.
    Q_INVOKABLE QStringList piecesOf(const QString& text) const;

    // Reports the usage event, touches every control and publishes the typed
    // payload when the form is valid; true when the message went out.
    Q_INVOKABLE bool publishTopic();
    // Publishes the bytes of the file at `path` (a local path or a file URL)
    // instead of the typed payload; true when the message went out.
    Q_INVOKABLE bool publishTopicFromFile(const QString& path);
    // Touches every control; true when the form is valid.
    Q_INVOKABLE bool validate();

    // None for an MQTT 3.1.1 project.
    std::optional<MqttMessageProperties> buildProperties() const;

    Q_INVOKABLE void addUserProperty();
    Q_INVOKABLE void removeUserProperty(int index);

Q_SIGNALS:
    void errorMessageChanged();

private:
    FormGroup* buildFormGroup();
    void _prefill(const ReceivedMqttMessage& message);
    bool _publish(const QVariant& payload, bool binary);
    void _setErrorMessage(const QString& message);

    MessageViewer* _messageViewer;
    ProjectManager* _projectManager;
    std::function<void(const QString&)> _trackAction;
    FormGroup* _form = nullptr;
    FormArray* _userProperties = nullptr;
    QString _errorMessage;
};
