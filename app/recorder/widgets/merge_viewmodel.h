#pragma once

#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the merge dialog gives: the new recording's name and the recordings
// to merge with the selected one, in the list's order.
struct MergeRequest {
    QString name;
    QList<RecordingInfo> recordings;
};
Q_DECLARE_METATYPE(MergeRequest)

// The merge dialog's state: the name of the merged recording ("name",
// required, at most 100 characters, at first the selected recording's name
// and " (merged)") and which of the other recordings are chosen, by header id.
class MergeViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(int otherCount READ otherCount NOTIFY changed)
    Q_PROPERTY(bool noneChosen READ noneChosen NOTIFY changed)

public:
    static constexpr qsizetype kMaxNameLength = 100;

    explicit MergeViewmodel(QObject* parent = nullptr);
    MergeViewmodel(const RecordingInfo& recording, QList<RecordingInfo> others, QObject* parent = nullptr);

    // Sets the recording and the others; the name starts again from the
    // recording's and nothing is chosen.
    void setRecordings(const RecordingInfo& recording, QList<RecordingInfo> others);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    const QList<RecordingInfo>& others() const { return _others; }
    int otherCount() const { return int(_others.size()); }
    const QSet<QString>& chosen() const { return _chosen; }
    bool noneChosen() const { return _noneChosen; }

    // The screen's view of the other recording at `index`: its name, its
    // start ("dd.MM.yyyy HH:mm", local) with its duration, and whether it
    // is chosen.
    Q_INVOKABLE QString nameAt(int index) const;
    Q_INVOKABLE QString subtitleAt(int index) const;
    Q_INVOKABLE bool isChosenAt(int index) const;
    Q_INVOKABLE void toggleAt(int index, bool on);

    void toggle(const RecordingInfo& recording, bool on);
    // Marks the name touched and shows the error when nothing is chosen; the
    // result when the name is valid and something is chosen.
    std::optional<MergeRequest> save();
    Q_INVOKABLE QVariant submit();

private:
    FormGroup* _form;
    QList<RecordingInfo> _others;
    QSet<QString> _chosen;
    bool _noneChosen = false;
};
