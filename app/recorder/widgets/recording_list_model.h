#pragma once

#include "app/common/utils/keyed_list_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

class RecorderViewmodel;

// One item of the recording list.
struct RecordingListRow {
    QString key;  // the header id
    QString title;
    QString meta;  // start · duration · size
    bool recovered = false;
    bool highlighted = false;
    bool canDelete = true;

    bool operator==(const RecordingListRow&) const = default;
};

// The recording list of the recorder tab: one row per visible recording,
// newest first, brought up to date on every notification of the recorder
// view model by the fewest changes; and the list's head, filter line, live
// item and foot.
class RecordingListModel : public KeyedListModel<RecordingListRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder page")
    Q_PROPERTY(bool projectOpen READ projectOpen NOTIFY changed)
    Q_PROPERTY(bool filterChecked READ filterChecked NOTIFY changed)
    Q_PROPERTY(QString filterTooltip READ filterTooltip NOTIFY changed)
    // The line under the head; empty without a project.
    Q_PROPERTY(QString filterLine READ filterLine NOTIFY changed)
    Q_PROPERTY(bool folderSettingsEnabled READ folderSettingsEnabled NOTIFY changed)
    Q_PROPERTY(QString folderSettingsTooltip READ folderSettingsTooltip NOTIFY changed)
    Q_PROPERTY(bool liveShown READ liveShown NOTIFY changed)
    Q_PROPERTY(QString liveName READ liveName NOTIFY changed)
    Q_PROPERTY(QString liveMeta READ liveMeta NOTIFY changed)
    Q_PROPERTY(bool liveSelected READ liveSelected NOTIFY changed)
    Q_PROPERTY(bool watermarkShown READ watermarkShown NOTIFY changed)
    Q_PROPERTY(bool importEnabled READ importEnabled NOTIFY changed)
    Q_PROPERTY(bool folderEnabled READ folderEnabled NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, MetaRole, RecoveredRole, HighlightedRole, CanDeleteRole };

    explicit RecordingListModel(RecorderViewmodel& viewModel, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool projectOpen() const;
    bool filterChecked() const;
    QString filterTooltip() const;
    QString filterLine() const;
    bool folderSettingsEnabled() const;
    QString folderSettingsTooltip() const;
    bool liveShown() const;
    QString liveName() const;
    QString liveMeta() const;
    bool liveSelected() const;
    bool watermarkShown() const { return count() == 0 && !liveShown(); }
    bool importEnabled() const;
    bool folderEnabled() const;
    int count() const { return rowCount(); }

    // The list read anew from the view model.
    void refresh();

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void selectLive();
    Q_INVOKABLE void toggleAllProjects();
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void changed();

private:
    RecorderViewmodel* _viewModel;
};
