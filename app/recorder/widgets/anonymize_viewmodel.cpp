/*
 * Keeps a list of anonymization rules as an editable form and turns it back into rules, either for
 * a request or for a JSON file. Rules enter through ruleGroup, which builds five controls for
 * each, and leave through _ruleOf, which reads only the fields that the chosen target and action
 * use. save checks in two stages: the form's validators judge the filters, then each built rule is
 * judged and its problem pinned on the field that caused it. Saving and loading files wait for a
 * dialog, during which the form can change or go away.
 */
#include "anonymize_viewmodel.h"

#include "app/common/utils/utf8_text.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/import_file_reader.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>
#include <QSaveFile>
#include <cmath>
#include <exception>

namespace anonymize_form {

const QString kRules = QStringLiteral("rules");
const QString kProperties = QStringLiteral("properties");
const QString kFilter = QStringLiteral("filter");
const QString kTarget = QStringLiteral("target");
const QString kDetail = QStringLiteral("detail");
const QString kAction = QStringLiteral("action");
const QString kValue = QStringLiteral("value");

// A missing control reads as empty text. Trimming applies to every field read this way, so " a/b "
// becomes the filter "a/b".
QString textOf(const AbstractControl* control) { return control ? control->value().toString().trimmed() : QString(); }

}  // namespace anonymize_form

using namespace Qt::StringLiterals;

AnonymizeViewmodel::AnonymizeViewmodel(QObject* parent) : AnonymizeViewmodel({}, nullptr, parent) {}

// An empty rule list is replaced by one rule that hashes the whole payload under the filter "#",
// so the form never opens blank. Dialogs may be null; dialogs() then finds them when they are
// needed.
AnonymizeViewmodel::AnonymizeViewmodel(QList<AnonymizeRule> rules, std::shared_ptr<FileDialogs> dialogs, QObject* parent)
    : VlmChangeNotifier(parent), _form(new FormGroup(this)), _rules(new FormArray()), _dialogs(std::move(dialogs)) {
    _form->addControl(anonymize_form::kRules, _rules);
    _form->addControl(anonymize_form::kProperties, new FormControl(false));
    if (rules.isEmpty()) {
        AnonymizeRule rule;
        rule.topicFilter = QStringLiteral("#");
        rule.target = AnonymizeTarget::wholePayload;
        rule.action = AnonymizeAction::hash;
        rules << rule;
    }
    for (const AnonymizeRule& rule : rules) _rules->append(ruleGroup(rule));
    // Connected only after the rules are in place, so filling the form does not notify listeners.
    // The connection is kept because dispose has to cut it.
    _formSubscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

std::shared_ptr<FileDialogs> AnonymizeViewmodel::dialogs() { return _dialogs ? _dialogs : FileDialogs::current(this); }

// Builds the controls for one rule. Detail and value start without validators and only get their
// messages here; save attaches a validator under one of these keys when it finds a problem.
FormGroup* AnonymizeViewmodel::ruleGroup(const AnonymizeRule& rule) {
    using namespace anonymize_form;
    auto* group = new FormGroup();
    const Validator requireFilter = [](const AbstractControl& c) {
        return c.value().toString().trimmed().isEmpty() ? QVariantMap{{u"required"_s, true}} : QVariantMap();
    };
    // Accepts empty text, which requireFilter already reports, so an empty filter shows one error
    // instead of two. A false result from validateFilter means that the filter is fine.
    const Validator validFilter = [](const AbstractControl& c) {
        const QString text = c.value().toString().trimmed();
        if (text.isEmpty() || !MqttTopicFilters::validateFilter(text)) return QVariantMap();
        return QVariantMap{{u"filter"_s, true}};
    };
    auto* filter = new FormControl(rule.topicFilter, {requireFilter, validFilter});
    filter->setValidationMessage(u"required"_s, u"vlm.common.fieldrequired"_s);
    filter->setValidationMessage(u"filter"_s, u"recorddialog.filter.wildcard.error"_s);
    group->addControl(kFilter, filter);
    group->addControl(kTarget, new FormControl(kAnonymizeTargetNames.name(rule.target)));
    // One text field serves both the JSON path and the topic level, and the path wins if both are
    // set. A rule with only level 2 shows "2"; _ruleOf reads it back according to the target.
    const QString detail = rule.jsonPath ? *rule.jsonPath : rule.level ? QString::number(*rule.level) : QString();
    auto* detailControl = new FormControl(detail);
    detailControl->setValidationMessage(u"jsonPath"_s, u"recordingcharts.path.error"_s);
    detailControl->setValidationMessage(u"level"_s, u"anonymize.level.error"_s);
    group->addControl(kDetail, detailControl);
    group->addControl(kAction, new FormControl(kAnonymizeActionNames.name(rule.action)));
    // The value field is shared in the same way by the fixed text and the percentage; a percentage
    // of 5 shows as "5.0".
    const QString value = rule.value ? *rule.value : rule.percent ? QString::number(*rule.percent, 'f', 1) : QString();
    auto* valueControl = new FormControl(value);
    valueControl->setValidationMessage(u"percent"_s, u"anonymize.percent.error"_s);
    valueControl->setValidationMessage(u"required"_s, u"vlm.common.fieldrequired"_s);
    group->addControl(kValue, valueControl);
    return group;
}

// Gives null for an index outside the list, which the lookups by index turn into an empty name or
// false.
FormGroup* AnonymizeViewmodel::ruleAt(int index) const {
    return index >= 0 && index < _rules->length() ? qobject_cast<FormGroup*>(_rules->at(index)) : nullptr;
}

QStringList AnonymizeViewmodel::targets() const {
    return {kAnonymizeTargetNames.name(AnonymizeTarget::jsonPath), kAnonymizeTargetNames.name(AnonymizeTarget::wholePayload),
            kAnonymizeTargetNames.name(AnonymizeTarget::topicLevel)};
}

QStringList AnonymizeViewmodel::actions() const {
    QStringList names;
    for (const AnonymizeAction a : {AnonymizeAction::hash, AnonymizeAction::mask, AnonymizeAction::fixed,
                                    AnonymizeAction::remove, AnonymizeAction::jitterNumber}) {
        names << kAnonymizeActionNames.name(a);
    }
    return names;
}

// A name that is not in the table reads as jsonPath, so callers always get a usable target.
AnonymizeTarget AnonymizeViewmodel::targetOf(const FormGroup& rule) const {
    return kAnonymizeTargetNames.fromName(rule.control(anonymize_form::kTarget)->value().toString())
        .value_or(AnonymizeTarget::jsonPath);
}

AnonymizeAction AnonymizeViewmodel::actionOf(const FormGroup& rule) const {
    return kAnonymizeActionNames.fromName(rule.control(anonymize_form::kAction)->value().toString())
        .value_or(AnonymizeAction::hash);
}

// True for exactly the two actions for which _ruleOf reads the value field.
bool AnonymizeViewmodel::needsValue(const FormGroup& rule) const {
    const AnonymizeAction action = actionOf(rule);
    return action == AnonymizeAction::fixed || action == AnonymizeAction::jitterNumber;
}

QString AnonymizeViewmodel::targetAt(int index) const {
    const FormGroup* rule = ruleAt(index);
    return rule ? kAnonymizeTargetNames.name(targetOf(*rule)) : QString();
}

QString AnonymizeViewmodel::actionAt(int index) const {
    const FormGroup* rule = ruleAt(index);
    return rule ? kAnonymizeActionNames.name(actionOf(*rule)) : QString();
}

bool AnonymizeViewmodel::needsValueAt(int index) const {
    const FormGroup* rule = ruleAt(index);
    return rule && needsValue(*rule);
}

void AnonymizeViewmodel::addRule() {
    AnonymizeRule rule;
    rule.topicFilter = QStringLiteral("#");
    rule.target = AnonymizeTarget::wholePayload;
    rule.action = AnonymizeAction::hash;
    _rules->append(ruleGroup(rule));
    notifyListeners();
}

void AnonymizeViewmodel::removeRule(int index) {
    if (index < 0 || index >= _rules->length()) return;
    _rules->removeAt(index);
    notifyListeners();
}

// Replaces the whole list. Unlike in the constructor, an empty list stays empty here.
void AnonymizeViewmodel::setRules(const QList<AnonymizeRule>& rules) {
    _rules->clear();
    for (const AnonymizeRule& rule : rules) _rules->append(ruleGroup(rule));
    notifyListeners();
}

// Text left over from an earlier target or action stays in its control but does not reach the
// rule. A number that cannot be parsed leaves its field unset instead of becoming 0, so a level of
// "abc" gives a rule without a level.
AnonymizeRule AnonymizeViewmodel::_ruleOf(const FormGroup& group) const {
    using namespace anonymize_form;
    AnonymizeRule rule;
    rule.topicFilter = textOf(group.control(kFilter));
    rule.target = targetOf(group);
    rule.action = actionOf(group);
    const QString detail = textOf(group.control(kDetail));
    const QString value = textOf(group.control(kValue));
    if (rule.target == AnonymizeTarget::jsonPath) rule.jsonPath = detail;
    if (rule.target == AnonymizeTarget::topicLevel) {
        bool ok = false;
        const int level = detail.toInt(&ok);
        if (ok) rule.level = level;
    }
    if (rule.action == AnonymizeAction::fixed) rule.value = value;
    if (rule.action == AnonymizeAction::jitterNumber) {
        bool ok = false;
        const double percent = value.toDouble(&ok);
        if (ok && std::isfinite(percent)) rule.percent = percent;
    }
    return rule;
}

std::optional<AnonymizeRequest> AnonymizeViewmodel::save() {
    using namespace anonymize_form;
    // The problems of the last press are found afresh: one left on a field
    // that the rule no longer shows (its target or action changed since)
    // would block apply with nothing on screen to say why.
    for (int i = 0; i < _rules->length(); ++i) {
        for (const QString& name : {kDetail, kValue}) {
            auto* control = qobject_cast<FormControl*>(ruleAt(i)->control(name));
            // Removing the validators does not by itself renew the result already worked out, so
            // the control is checked again before the form's validity is read below.
            control->setValidators({});
            control->updateValueAndValidity();
        }
    }
    _form->markAllAsTouched();
    // Detail and value have no validators at this point, so among the rule fields only the filters
    // can make the form invalid here.
    if (!_form->valid() || !canApply()) {
        notifyListeners();
        return std::nullopt;
    }
    AnonymizeRequest request;
    bool problems = false;
    for (int i = 0; i < _rules->length(); ++i) {
        FormGroup* group = ruleAt(i);
        const AnonymizeRule rule = _ruleOf(*group);
        // The problem is a key: "jsonPath" and "level" belong to the detail field, "percent" and
        // "required" to the value field. The same key selects the message registered in ruleGroup.
        std::optional<QString> problem = rule.problem();
        // A fixed value that is empty would blank every matched value
        // without a word: the replacement has to be typed.
        if (!problem && rule.action == AnonymizeAction::fixed && rule.value.value_or(QString()).isEmpty())
            problem = u"required"_s;
        AbstractControl* field = nullptr;
        if (problem == u"jsonPath"_s || problem == u"level"_s) field = group->control(kDetail);
        if (problem == u"percent"_s || problem == u"required"_s) field = group->control(kValue);
        if (field) {
            // The field's own validator reports the problem until its value changes.
            auto* control = qobject_cast<FormControl*>(field);
            // The rejected value is captured as it stands, untrimmed. If "abc" was refused as a
            // level, typing "3" clears the error at once, and typing "abc" again brings it back
            // until the next save.
            control->setValidators({[name = *problem, at = control->value()](const AbstractControl& c) {
                return c.value() == at ? QVariantMap{{name, true}} : QVariantMap();
            }});
            control->updateValueAndValidity();
            control->markAsDirty();
            control->markAsTouched();
            problems = true;
        }
        // The loop goes on after a problem so that one press marks the faulty fields of all rules;
        // the request is then dropped below.
        request.rules << rule;
    }
    if (problems) {
        notifyListeners();
        return std::nullopt;
    }
    request.properties = _form->control(kProperties)->value().toBool();
    return request;
}

// An invalid QVariant tells the caller that save refused the form.
QVariant AnonymizeViewmodel::submit() {
    const std::optional<AnonymizeRequest> request = save();
    return request ? QVariant::fromValue(*request) : QVariant();
}

// Rules are written as they stand, without the checks of save. They are encoded before the dialog
// opens, so later edits do not reach the file, and after the wait only local variables are used.
QCoro::Task<> AnonymizeViewmodel::saveRules() {
    QList<AnonymizeRule> rules;
    for (int i = 0; i < _rules->length(); ++i) rules << _ruleOf(*ruleAt(i));
    const QByteArray bytes = AnonymizeRule::encodeList(rules).toUtf8();
    const std::shared_ptr<FileDialogs> files = dialogs();
    const QString title = VlmTranslator::instance().t(u"anonymize.save.title"_s);
    const QStringList extensions{u"json"_s};
    const std::optional<QString> path = co_await files->saveFile(title, u"anonymize-rules.json"_s, extensions);
    if (!path) co_return;
    QSaveFile file(*path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an existing
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileSystemError(QStringLiteral("Cannot write ") + *path + QStringLiteral(": ") + file.errorString());
    }
}

QList<AnonymizeRule> AnonymizeViewmodel::decodeFile(const QByteArray& bytes) {
    // Checked first because fromUtf8 silently puts replacement characters in place of invalid
    // bytes.
    if (!Utf8Text::isValid(bytes)) throw FormatException(QStringLiteral("The file is not UTF-8 text"));
    return AnonymizeRule::decodeList(QString::fromUtf8(bytes));
}

QCoro::Task<> AnonymizeViewmodel::loadRules() {
    const QPointer<AnonymizeViewmodel> self(this);
    const std::shared_ptr<FileDialogs> files = dialogs();
    const QString title = VlmTranslator::instance().t(u"anonymize.load.title"_s);
    const QStringList extensions{u"json"_s};
    const std::optional<FileDialogs::PickedFile> picked = co_await files->pickFile(title, extensions, true);
    // The object may have been destroyed or disposed while the dialog was open, so self is tested
    // before any member is used.
    if (!picked || !self || self->disposed()) co_return;
    QList<AnonymizeRule> rules;
    try {
        // Bytes delivered by the dialog are used directly; otherwise the path is read with the
        // size limit. Decoding finishes before setRules runs, so a bad file leaves the current
        // rules alone.
        rules = decodeFile(picked->bytes ? *picked->bytes : ImportFileReader::read(picked->path, kMaxRulesFileBytes));
    } catch (const FormatException& e) {
        Q_EMIT error(VlmTranslator::instance().t(u"anonymize.load.error"_s, QVariantList{e.message()}));
        co_return;
    }
    setRules(rules);
}

void AnonymizeViewmodel::saveRulesFile() {
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine, while
    // the lambda object is gone once this statement ends.
    [](QPointer<AnonymizeViewmodel> self) -> QCoro::Task<> {
        try {
            co_await self->saveRules();
        } catch (const std::exception& e) {
            // The failure can arrive after the dialog has outlived this object, hence the second
            // look at self.
            if (self) Q_EMIT self->error(QString::fromUtf8(e.what()));
        }
    }(this);
}

void AnonymizeViewmodel::loadRulesFile() {
    [](QPointer<AnonymizeViewmodel> self) -> QCoro::Task<> {
        try {
            co_await self->loadRules();
        } catch (const std::exception& e) {
            // Format errors were already reported inside loadRules, so this reports the other
            // failures, such as those from reading.
            if (self) Q_EMIT self->error(QString::fromUtf8(e.what()));
        }
    }(this);
}

void AnonymizeViewmodel::dispose() {
    // Cut before the base class is disposed, so a later change in the form cannot notify through a
    // disposed object.
    disconnect(_formSubscription);
    VlmChangeNotifier::dispose();
}
