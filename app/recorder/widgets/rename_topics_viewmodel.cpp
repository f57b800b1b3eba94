/*
 * Edits a list of topic renames as a form and previews their effect on the first few topics. The
 * form holds one array with a group per rename, and _entered reads the groups back into a list
 * that preview applies and save returns. Edits, added or removed rows and new topics notify, so
 * that a view reads the preview again.
 */
#include "rename_topics_viewmodel.h"

#include "app/model/recording/playback_options.h"
#include "vlm_kit/src/models/forms/form_control.h"

namespace rename_form {

// Controls are added and looked up by these names, so both sides must use the same constants.
const QString kRemaps = QStringLiteral("remaps");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");

}  // namespace rename_form

RenameTopicsViewmodel::RenameTopicsViewmodel(QObject* parent) : RenameTopicsViewmodel(QStringList(), parent) {}

RenameTopicsViewmodel::RenameTopicsViewmodel(QStringList topics, QObject* parent)
    : VlmChangeNotifier(parent), _topics(std::move(topics)), _form(new FormGroup(this)), _remaps(new FormArray()) {
    _form->addControl(rename_form::kRemaps, _remaps);
    // Starts with one empty row to fill in.
    _remaps->append(remapGroup());
    _formSubscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

FormGroup* RenameTopicsViewmodel::remapGroup() {
    auto* group = new FormGroup();
    // Text of spaces alone counts as missing. An empty map means valid.
    const Validator requireFrom = [](const AbstractControl& c) {
        return c.value().toString().trimmed().isEmpty() ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
    auto* from = new FormControl(QString(), {requireFrom});
    from->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    group->addControl(rename_form::kFrom, from);
    // "from" is a plain prefix; only the new prefix must not bring wildcards in.
    const Validator noWildcard = [](const AbstractControl& c) {
        const QString text = c.value().toString();
        return text.contains(QLatin1Char('#')) || text.contains(QLatin1Char('+'))
                   ? QVariantMap{{QStringLiteral("wildcard"), true}}
                   : QVariantMap();
    };
    auto* to = new FormControl(QString(), {noWildcard});
    to->setValidationMessage(QStringLiteral("wildcard"), QStringLiteral("renametopics.wildcard.error"));
    group->addControl(rename_form::kTo, to);
    return group;
}

FormGroup* RenameTopicsViewmodel::remapAt(int index) const {
    return index >= 0 && index < _remaps->length() ? qobject_cast<FormGroup*>(_remaps->at(index)) : nullptr;
}

void RenameTopicsViewmodel::setTopics(const QStringList& topics) {
    // Setting equal topics again does not notify.
    if (_topics == topics) return;
    _topics = topics;
    notifyListeners();
}

void RenameTopicsViewmodel::addRemap() {
    _remaps->append(remapGroup());
    notifyListeners();
}

void RenameTopicsViewmodel::removeRemap(int index) {
    if (index < 0 || index >= _remaps->length()) return;
    _remaps->removeAt(index);
    notifyListeners();
}

QList<TopicRemap> RenameTopicsViewmodel::_entered() const {
    QList<TopicRemap> remaps;
    for (int i = 0; i < _remaps->length(); ++i) {
        // Not null here: the index is within the array, which holds only groups made by
        // remapGroup.
        const FormGroup* group = remapAt(i);
        remaps << TopicRemap{group->control(rename_form::kFrom)->value().toString(),
                             group->control(rename_form::kTo)->value().toString()};
    }
    return remaps;
}

// Works on the rows as typed, valid or not, so it follows the input. With fewer topics than
// kPreviewCount it shows them all.
QList<QPair<QString, QString>> RenameTopicsViewmodel::preview() const {
    PlaybackOptions options;
    options.remaps = _entered();
    QList<QPair<QString, QString>> pairs;
    for (const QString& topic : _topics.mid(0, kPreviewCount)) pairs << qMakePair(topic, options.remap(topic));
    return pairs;
}

QStringList RenameTopicsViewmodel::previewLines() const {
    QStringList lines;
    for (const auto& [topic, renamed] : preview()) lines << topic + QStringLiteral("  →  ") + renamed;
    return lines;
}

std::optional<QList<TopicRemap>> RenameTopicsViewmodel::save() {
    // Comes before the validity check, so fields that were never visited can show their errors
    // too.
    _form->markAllAsTouched();
    notifyListeners();
    if (!_form->valid()) return std::nullopt;
    return _entered();
}

// An invalid QVariant means the form was refused; an accepted list, even an empty one, comes as a
// valid one.
QVariant RenameTopicsViewmodel::submit() {
    const std::optional<QList<TopicRemap>> remaps = save();
    return remaps ? QVariant::fromValue(*remaps) : QVariant();
}

void RenameTopicsViewmodel::dispose() {
    // Cut first, so a form change can no longer notify through a disposed object.
    disconnect(_formSubscription);
    VlmChangeNotifier::dispose();
}
