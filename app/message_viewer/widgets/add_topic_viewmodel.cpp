/*
 * Builds and checks the form for a new topic subscription and turns its values into a
 * TopicSubscription for the message viewer. The form is built once in the constructor, and its
 * validators use filterIssueOf() and the enum name tables. subscribe() calls addTopic(), which
 * reads the controls only after the whole form has passed, and translates exceptions into a result
 * and an error text. The open project is asked anew at each call, and its opening or closing
 * notifies the listeners.
 */
#include "add_topic_viewmodel.h"

#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/messages/topic_color.h"
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt_types.h"
#include "app/project/project_manager.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/service/service_error.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

namespace {

// The names under which buildFormGroup() adds the controls; addTopic() and prepareNext() use what
// control() finds under them directly, so a control must exist for each.
const QString kTopicName = QStringLiteral("topicName");
const QString kQos = QStringLiteral("qos");
const QString kColor = QStringLiteral("color");
const QString kNoLocal = QStringLiteral("noLocal");
const QString kRetainAsPublished = QStringLiteral("retainAsPublished");
const QString kRetainHandling = QStringLiteral("retainHandling");

const QString kSharedPrefix = QStringLiteral("$share/");

// Error names of the filter rules, each with its own text.
const QString kSharedTopicError = QStringLiteral("sharedTopic");
const QString kWildcardError = QStringLiteral("wildcardPosition");
const QString kNullError = QStringLiteral("hasNull");

// Text of spaces alone counts as blank, while a filter with a leading space does not.
bool isBlank(const QVariant& value) { return Validators::isEmptyValue(value) || value.toString().trimmed().isEmpty(); }

// Colours travel as qint64 because an opaque ARGB value does not fit a signed 32-bit number:
// 0xFF0000FF is 4278190335.
QVariant randomColor() { return QVariant::fromValue(qint64(TopicColor::random().color)); }

// A drop-down's value: the name of one of the table's items, else none.
template <typename E, std::size_t N>
Validator requireName(const EnumNames<E, N>& names) {
    // Holds the table by reference, so it must outlive the form; pass only tables that last for
    // the whole run. An empty map means no error.
    return [&names](const AbstractControl& c) {
        const QByteArray text = c.value().toString().toUtf8();
        return names.fromName(std::string_view(text.constData(), std::size_t(text.size())))
                   ? QVariantMap()
                   : QVariantMap{{QStringLiteral("required"), true}};
    };
}

// A name that passed requireName() is in the table, so the fallback does not come into play for a
// valid form.
template <typename E, std::size_t N>
E valueOf(const EnumNames<E, N>& names, const QVariant& value, E fallback) {
    const QByteArray text = value.toString().toUtf8();
    return names.fromName(std::string_view(text.constData(), std::size_t(text.size()))).value_or(fallback);
}

}  // namespace

AddTopicViewmodel::AddTopicViewmodel(QObject* parent)
    : AddTopicViewmodel(ServiceRegistry::instance().get<MessageViewer>(), ServiceRegistry::instance().get<ProjectManager>(),
                        parent) {}

AddTopicViewmodel::AddTopicViewmodel(MessageViewer& viewer, ProjectManager& projects, QObject* parent)
    : VlmChangeNotifier(parent), _viewer(&viewer), _projects(&projects) {
    _form = buildFormGroup();
    // The form is created without a parent; from here on the view model owns it and deletes it
    // with itself.
    _form->setParent(this);
    // isMqtt5() and recentTopics() depend on the open project, so both events must make the screen
    // read them again.
    _projectSubscriptions << connect(_projects, &ProjectManager::projectOpenedEvent, this, [this] { notifyListeners(); });
    _projectSubscriptions << connect(_projects, &ProjectManager::projectClosedEvent, this, [this] { notifyListeners(); });
}

AddTopicViewmodel::~AddTopicViewmodel() {
    // QObject would cut these connections only in its own destructor, when the members of this
    // class are already gone.
    for (const auto& c : _projectSubscriptions) disconnect(c);
}

FormGroup* AddTopicViewmodel::buildFormGroup() {
    auto* form = new FormGroup();

    const Validator requireFilter = [](const AbstractControl& c) {
        return isBlank(c.value()) ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
    const Validator validFilter = [](const AbstractControl& c) {
        // requireFilter already reports a blank filter, so this rule stays silent about it.
        if (isBlank(c.value())) return QVariantMap();
        const auto issue = filterIssueOf(c.value().toString());
        if (!issue) return QVariantMap();
        // Maps each filter problem to the error name whose message is set below; a new FilterIssue
        // needs a case here and a message there.
        switch (*issue) {
        case FilterIssue::empty: return QVariantMap{{QStringLiteral("required"), true}};
        case FilterIssue::shared: return QVariantMap{{kSharedTopicError, true}};
        case FilterIssue::wildcardPosition: return QVariantMap{{kWildcardError, true}};
        case FilterIssue::hasNull: return QVariantMap{{kNullError, true}};
        }
        return QVariantMap();
    };
    auto* topic = new FormControl(QString(), {requireFilter, Validators::maxLength(kMaxTopicLength), validFilter});
    topic->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    topic->setValidationMessage(QStringLiteral("maxLength"), QStringLiteral("fieldcontenttolong.error"));
    topic->setValidationMessage(kSharedTopicError, QStringLiteral("addtopicdialog.sharedtopic.error"));
    topic->setValidationMessage(kWildcardError, QStringLiteral("filter.wildcardPosition"));
    topic->setValidationMessage(kNullError, QStringLiteral("filter.hasNull"));
    form->addControl(kTopicName, topic);

    // The value is the level's name, not its number, so it matches an entry of qosLevels().
    form->addControl(kQos, new FormControl(kMqttQosNames.name(MqttQos::atLeastOnce), {requireName(kMqttQosNames)}));
    form->addControl(kColor, new FormControl(randomColor(), {Validators::required()}));
    // The two switches have no validators, since either value is acceptable.
    form->addControl(kNoLocal, new FormControl(false, {}));
    form->addControl(kRetainAsPublished, new FormControl(false, {}));
    form->addControl(kRetainHandling,
                     new FormControl(kSubscriptionRetainHandlingNames.name(SubscriptionRetainHandling::sendOnSubscribe),
                                     {requireName(kSubscriptionRetainHandlingNames)}));
    return form;
}

AbstractControl* AddTopicViewmodel::control(const QString& name) const { return _form->control(name); }

// For "$share/g1/a/+" the prefix takes 7 characters and the next slash is at index 9, so the group
// is "g1" and the rest "a/+", which is judged like an ordinary filter. "$share/g1", "$share//a"
// and "$share/g1/" all give FilterIssue::shared: no second slash, no group and no filter.
std::optional<FilterIssue> AddTopicViewmodel::filterIssueOf(const QString& filter) {
    if (!filter.startsWith(kSharedPrefix)) return MqttTopicFilters::validateFilter(filter);
    // "$share/<group>/<filter>": a group without wildcards, then a filter.
    const qsizetype groupEnd = filter.indexOf(QLatin1Char('/'), kSharedPrefix.size());
    if (groupEnd < 0) return FilterIssue::shared;
    const QStringView group = QStringView(filter).mid(kSharedPrefix.size(), groupEnd - kSharedPrefix.size());
    if (group.isEmpty() || group.contains(u'+') || group.contains(u'#')) return FilterIssue::shared;
    const QStringView rest = QStringView(filter).mid(groupEnd + 1);
    if (rest.isEmpty()) return FilterIssue::shared;
    if (group.contains(QChar(u'\0'))) return FilterIssue::hasNull;
    const auto issue = MqttTopicFilters::validateFilter(rest);
    // A blank filter after the group is a malformed shared subscription.
    if (issue == FilterIssue::empty || issue == FilterIssue::shared) return FilterIssue::shared;
    return issue;
}

// addTopic() does not ask this: the three options go into the subscription as their controls hold
// them, whatever the protocol version.
bool AddTopicViewmodel::isMqtt5() const {
    const auto& project = _projects->currentProject();
    return project && project->mqttSettings.protocolVersion == MqttProtocolVersion::v5;
}

QStringList AddTopicViewmodel::recentTopics() const {
    const auto& project = _projects->currentProject();
    return project ? project->recentTopics : QStringList();
}

// Ordered by level, 0 to 2. Each entry must come from kMqttQosNames, or requireName() would reject
// the choice.
QStringList AddTopicViewmodel::qosLevels() const {
    return {kMqttQosNames.name(MqttQos::atMostOnce), kMqttQosNames.name(MqttQos::atLeastOnce),
            kMqttQosNames.name(MqttQos::exactlyOnce)};
}

QStringList AddTopicViewmodel::retainHandlings() const {
    return {kSubscriptionRetainHandlingNames.name(SubscriptionRetainHandling::sendOnSubscribe),
            kSubscriptionRetainHandlingNames.name(SubscriptionRetainHandling::sendIfNew),
            kSubscriptionRetainHandlingNames.name(SubscriptionRetainHandling::doNotSend)};
}

// Uses the same qint64 form as the "color" control, so an entry can serve as its value unchanged.
QVariantList AddTopicViewmodel::defaultColors() const {
    QVariantList colors;
    for (const TopicColor& c : TopicColor::defaultColors) colors << QVariant::fromValue(qint64(c.color));
    return colors;
}

// Narrows to 32 bits and keeps the alpha part: 4294901760 is 0xFFFF0000, opaque red. A value that
// is not a number becomes 0, fully transparent black.
QColor AddTopicViewmodel::colorOf(const QVariant& argb) const { return QColor::fromRgba(QRgb(argb.toLongLong())); }

bool AddTopicViewmodel::addTopic() {
    // Comes before the check, so that fields the user has not visited count as touched when the
    // form is refused.
    _form->markAllAsTouched();
    if (!_form->valid()) return false;

    TopicSubscription::Options options;
    options.color = TopicColor(quint32(control(kColor)->value().toLongLong()));
    options.noLocal = control(kNoLocal)->value().toBool();
    options.retainAsPublished = control(kRetainAsPublished)->value().toBool();
    options.retainHandling = valueOf(kSubscriptionRetainHandlingNames, control(kRetainHandling)->value(),
                                     SubscriptionRetainHandling::sendOnSubscribe);
    options.paused = false;
    const MqttQos qos = valueOf(kMqttQosNames, control(kQos)->value(), MqttQos::atLeastOnce);
    // The filter as typed: a leading blank makes a different filter.
    _viewer->addTopicSubscription(TopicSubscription(control(kTopicName)->value().toString(), qos, options));
    return true;
}

AddTopicViewmodel::AddResult AddTopicViewmodel::subscribe(bool keepOpen) {
    // Cleared first, so the text of an earlier failure does not outlast this attempt.
    _lastError.clear();
    try {
        if (!addTopic()) return Invalid;
    } catch (const VlmServiceException& e) {
        // lastError stays empty here, so a caller must tell a duplicate by the result and not by
        // the text.
        if (e.code() == ServiceError::DuplicateTopic) return Duplicate;
        _lastError = e.message();
        return Invalid;
    } catch (const std::exception& e) {
        _lastError = QString::fromUtf8(e.what());
        return Invalid;
    }
    // Reached only after a successful add; after a failure the typed filter stays for correction.
    if (keepOpen) prepareNext();
    return Added;
}

void AddTopicViewmodel::prepareNext() {
    // control() returns the base type; the casts hold because buildFormGroup() creates both as
    // FormControl.
    qobject_cast<FormControl*>(control(kTopicName))->reset(QString());
    qobject_cast<FormControl*>(control(kColor))->reset(randomColor());
    notifyListeners();
}
