/*
 * Edits a list of texts that lives in a form control; the editor itself stores only the pending
 * input. Additions and removals read the control's list, compute a new one with the static
 * functions and hand it over through `write`. The control's valueChanged signal then comes back as
 * valuesChanged.
 */
#include "app/documentation/widgets/tag_editor.h"

#include "vlm_kit/src/models/forms/form_control.h"

TagEditor::TagEditor(QObject* parent) : QObject(parent) {}

std::optional<QStringList> TagEditor::added(const QStringList& values, const QString& text) {
    QStringList out = values;
    for (const QString& piece : text.split(u',')) {
        const QString value = piece.trimmed();
        // Checks the growing list, so repeats within the text drop too: a with "b, a,,b" gives a,
        // b.
        if (value.isEmpty() || out.contains(value, Qt::CaseSensitive)) continue;
        out.push_back(value);
    }
    // Pieces are only ever appended, so an equal size means nothing was new.
    if (out.size() == values.size()) return std::nullopt;
    return out;
}

QStringList TagEditor::removed(const QStringList& values, const QString& value) {
    QStringList out = values;
    const qsizetype at = out.indexOf(value);
    if (at >= 0) out.removeAt(at);
    return out;
}

void TagEditor::setControl(AbstractControl* control) {
    if (_control == control) return;
    disconnect(_subscription);
    _control = control;
    if (_control) {
        _subscription = connect(_control, &AbstractControl::valueChanged, this, &TagEditor::valuesChanged);
    }
    Q_EMIT controlChanged();
    Q_EMIT valuesChanged();
}

QStringList TagEditor::values() const {
    if (!_control) return {};
    const QVariant value = _control->value();
    if (!value.isValid() || value.isNull()) return {};
    return value.toStringList();
}

void TagEditor::setPending(const QString& text) {
    if (text.contains(u',')) {
        add(text);
        return;
    }
    if (_pending == text) return;
    _pending = text;
    Q_EMIT pendingChanged();
}

void TagEditor::commit() { add(_pending); }

bool TagEditor::add(const QString& text) {
    const QStringList current = values();
    // Must come before clearPending: `commit` passes `_pending` itself by reference, and clearing
    // it would empty `text`.
    const auto next = added(current, text);
    clearPending();
    if (!next) return false;
    write(*next);
    return true;
}

void TagEditor::removeAt(int index) {
    const QStringList current = values();
    if (index < 0 || index >= current.size()) return;
    // Goes by value, not position: in a, b, a, index 2 removes the first a and leaves b, a.
    write(removed(current, current.at(index)));
}

void TagEditor::write(const QStringList& values) {
    // A FormControl takes the list as user input in one call; other controls get the value and the
    // dirty mark separately.
    if (auto* control = qobject_cast<FormControl*>(_control.data())) {
        control->updateFromUser(values);
    } else if (_control) {
        _control->setValue(values);
        _control->markAsDirty();
    }
    Q_EMIT edited(values);
}

void TagEditor::clearPending() {
    // The input shows the pending text: a text typed with a comma must be
    // cleared even when the pending text was already empty before it.
    _pending.clear();
    Q_EMIT pendingChanged();
}
