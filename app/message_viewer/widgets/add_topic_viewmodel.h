#pragma once

#include "app/mqtt/filter_issue.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class MessageViewer;
class ProjectManager;

// The form of the add-topic dialog and its one action: a topic filter, its
// QoS, its colour and the three MQTT 5 subscription options, handed to the
// message viewer as a new subscription of the open project.
//
// Controls and their values: "topicName" (text), "qos" (the level's name,
// "atLeastOnce" at first), "color" (ARGB as a whole number, a random default
// topic colour at first), "noLocal" and "retainAsPublished" (booleans,
// false), "retainHandling" (the name, "sendOnSubscribe").
//
// The filter is checked with the program's shared filter rules; a shared
// subscription "$share/<group>/<filter>" is checked as its group (not empty,
// no wildcard) and then its filter.
class AddTopicViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool isMqtt5 READ isMqtt5 NOTIFY changed)
    Q_PROPERTY(QStringList recentTopics READ recentTopics NOTIFY changed)
    Q_PROPERTY(QStringList qosLevels READ qosLevels CONSTANT)
    Q_PROPERTY(QStringList retainHandlings READ retainHandlings CONSTANT)
    Q_PROPERTY(QVariantList defaultColors READ defaultColors CONSTANT)

public:
    static constexpr int kMaxTopicLength = 200;

    // What a subscribe attempt came to.
    enum AddResult { Invalid, Added, Duplicate };
    Q_ENUM(AddResult)

    // The live message viewer and project manager of the service registry.
    explicit AddTopicViewmodel(QObject* parent = nullptr);
    AddTopicViewmodel(MessageViewer& viewer, ProjectManager& projects, QObject* parent = nullptr);
    ~AddTopicViewmodel() override;

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;

    // True when a project is open and its broker speaks MQTT 5.
    bool isMqtt5() const;
    // The open project's recent topics, newest first; empty without a project.
    QStringList recentTopics() const;
    QStringList qosLevels() const;
    QStringList retainHandlings() const;
    // The default topic colours in their order, as colours.
    QVariantList defaultColors() const;

    // The first problem of a typed filter, or none. A well-formed shared
    // subscription is judged by its filter part.
    static std::optional<FilterIssue> filterIssueOf(const QString& filter);

    // Marks every control touched; when the form is valid, adds the
    // subscription through the message viewer and returns true, else adds
    // nothing and returns false. Passes on what the message viewer throws
    // (a filter the project already has: DuplicateTopic).
    bool addTopic();
    // The screen's subscribe: `addTopic` without throwing. A duplicate filter
    // gives Duplicate; any other failure gives Invalid with its text in
    // `lastError` (empty when the form was merely invalid). With `keepOpen`,
    // a successful add is followed by `prepareNext`.
    Q_INVOKABLE AddResult subscribe(bool keepOpen = false);
    // The text of the last error other than a duplicate; empty otherwise.
    Q_INVOKABLE QString lastError() const { return _lastError; }
    // Clears the filter for the next subscription and draws a new colour;
    // QoS and the MQTT 5 options stay.
    Q_INVOKABLE void prepareNext();
    // The colour of the control "color" as a colour.
    Q_INVOKABLE QColor colorOf(const QVariant& argb) const;

private:
    FormGroup* buildFormGroup();

    MessageViewer* _viewer;
    ProjectManager* _projects;
    FormGroup* _form = nullptr;
    QString _lastError;
    QList<QMetaObject::Connection> _projectSubscriptions;
};
