/*
 * Keeps the form with the merged recording's name and a set of chosen header ids, and joins them
 * into a request in save. The index methods look a recording up in the list and then work by its
 * id. setRecordings starts over with a new list, an empty set and a proposed name. The flag for an
 * empty choice is raised by save and lowered by a toggle or a new list.
 */
#include "merge_viewmodel.h"

#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

#include <chrono>

namespace merge_form {

const QString kName = QStringLiteral("name");

}  // namespace merge_form

MergeViewmodel::MergeViewmodel(QObject* parent) : VlmChangeNotifier(parent), _form(new FormGroup(this)) {
    // Spaces alone fail, since save trims the name.
    const Validator requireName = [](const AbstractControl& c) {
        return c.value().toString().trimmed().isEmpty() ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
    auto* name = new FormControl(QString(), {requireName, Validators::maxLength(int(kMaxNameLength))});
    name->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    name->setValidationMessage(QStringLiteral("maxLength"), QStringLiteral("common.fieldcontenttolong.error"));
    _form->addControl(merge_form::kName, name);
}

MergeViewmodel::MergeViewmodel(const RecordingInfo& recording, QList<RecordingInfo> others, QObject* parent)
    : MergeViewmodel(parent) {
    setRecordings(recording, std::move(others));
}

void MergeViewmodel::setRecordings(const RecordingInfo& recording, QList<RecordingInfo> others) {
    _others = std::move(others);
    _chosen.clear();
    _noneChosen = false;
    // The proposed name must pass its own limit: a long name gives up its
    // end, not the suffix that says what the copy is.
    const QString suffix = QStringLiteral(" (merged)");
    // The suffix has 9 characters, so at most 91 of the name stay and the sum keeps to 100.
    // Trimming after the cut avoids a double space before the suffix.
    const QString base = recording.footer.name.left(kMaxNameLength - suffix.size()).trimmed();
    qobject_cast<FormControl*>(_form->control(merge_form::kName))->reset(base + suffix);
    notifyListeners();
}

QString MergeViewmodel::nameAt(int index) const {
    return index >= 0 && index < _others.size() ? _others.at(index).footer.name : QString();
}

QString MergeViewmodel::subtitleAt(int index) const {
    if (index < 0 || index >= _others.size()) return {};
    const RecordingInfo& info = _others.at(index);
    return RecorderFormat::date(info.header.startedAt) + QStringLiteral(" · ") +
           RecorderFormat::duration(std::chrono::microseconds(info.footer.durationMicros));
}

bool MergeViewmodel::isChosenAt(int index) const {
    return index >= 0 && index < _others.size() && _chosen.contains(_others.at(index).header.id);
}

void MergeViewmodel::toggleAt(int index, bool on) {
    // An index outside the list is ignored without a notice.
    if (index >= 0 && index < _others.size()) toggle(_others.at(index), on);
}

void MergeViewmodel::toggle(const RecordingInfo& recording, bool on) {
    if (on) {
        _chosen.insert(recording.header.id);
    } else {
        _chosen.remove(recording.header.id);
    }
    // The flag reports the last save, not the present set, so it drops even when the last choice
    // is switched off.
    _noneChosen = false;
    notifyListeners();
}

std::optional<MergeRequest> MergeViewmodel::save() {
    _form->markAllAsTouched();
    // Set and announced before the early return, so a failed save can show a bad name and an empty
    // choice together.
    _noneChosen = _chosen.isEmpty();
    notifyListeners();
    if (!_form->valid() || _noneChosen) return std::nullopt;
    MergeRequest request;
    request.name = _form->control(merge_form::kName)->value().toString().trimmed();
    // Walking the list and not the set gives a stable order, as a QSet has none. A chosen id that
    // is not in the list is left out.
    for (const RecordingInfo& info : _others) {
        if (_chosen.contains(info.header.id)) request.recordings << info;
    }
    return request;
}

QVariant MergeViewmodel::submit() {
    const std::optional<MergeRequest> request = save();
    return request ? QVariant::fromValue(*request) : QVariant();
}
