#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AbstractControl;
class FormGroup;
Q_MOC_INCLUDE("vlm_kit/src/models/forms/form_group.h")

// The form of the recording details dialog: the recording's name (required,
// at most 100 characters, blanks around it included) and notes (at most
// 2000 characters).
class RecordingDetailsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)

public:
    static constexpr int kMaxName = 100;
    static constexpr int kMaxNotes = 2000;

    explicit RecordingDetailsViewmodel(QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;
    // Starts the form from the recording's name and notes.
    Q_INVOKABLE void load(const QString& name, const QString& notes);
    // Marks every field touched; with a valid form, {name (trimmed), notes},
    // else an empty map.
    Q_INVOKABLE QVariantMap save();

private:
    FormGroup* _form;
};
