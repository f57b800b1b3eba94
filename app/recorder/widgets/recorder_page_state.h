#pragma once

#include "app/recorder/widgets/recorder_viewmodel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>
#include <memory>
#include <optional>

class RecorderCommandState;
class VlmFuture;
class RecordingListModel;
class RecordingMenu;
class RecordingOverviewModel;
Q_MOC_INCLUDE("app/recorder/widgets/recorder_command_state.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_list_model.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_menu.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_overview_model.h")

// The state of the recorder tab, made once with the tab: the recorder view
// model, whose three message callbacks become this object's signals (an
// error dialog, the error bar, a plain snack bar), sent only while the page
// is shown; and the parts of the tab that read the view model: the command
// bar, the recording menu, the recording list and the overview.
class RecorderPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RecorderViewmodel* viewmodel READ viewmodel CONSTANT)
    Q_PROPERTY(RecorderCommandState* commands READ commands CONSTANT)
    Q_PROPERTY(RecordingMenu* menu READ menu CONSTANT)
    Q_PROPERTY(RecordingListModel* list READ list CONSTANT)
    Q_PROPERTY(RecordingOverviewModel* overview READ overview CONSTANT)
    // The page is on the screen (its tab is the current one and the page
    // still exists).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The recorder services are registered (not in every test window): the
    // tab is built only then.
    Q_PROPERTY(bool ready READ ready CONSTANT)
    // The library's default folder; empty when it has none.
    Q_PROPERTY(QString defaultFolder READ defaultFolder CONSTANT)
    // Where the selected recording plays; -1 when it does not.
    Q_PROPERTY(qint64 playheadMicros READ playheadMicros NOTIFY changed)
    // The playback options of the selected recording hold a range.
    Q_PROPERTY(bool hasRange READ hasRange NOTIFY changed)

public:
    // Takes the services from the registry.
    explicit RecorderPageState(QObject* parent = nullptr);
    explicit RecorderPageState(RecorderServices services, QObject* parent = nullptr);
    ~RecorderPageState() override;

    RecorderViewmodel* viewmodel() const { return _viewmodel; }
    RecorderCommandState* commands() const { return _commands; }
    RecordingMenu* menu() const { return _menu; }
    RecordingListModel* list() const { return _list; }
    RecordingOverviewModel* overview() const { return _overview; }
    bool shown() const { return _shown; }
    void setShown(bool shown);
    bool ready() const { return _viewmodel != nullptr; }
    QString defaultFolder() const;
    qint64 playheadMicros() const;
    bool hasRange() const;

    // What the record dialog starts from: {configJson, brokerHost,
    // brokerPort, mqtt5, suggestions}; no value without an open project.
    Q_INVOKABLE VlmFuture* recordSetup();
    // Switches the library to the folder (the folder dialog's result).
    Q_INVOKABLE void changeFolder(const QString& folder);
    // {name, notes, topicCount} of a listed recording; empty when it is not listed.
    Q_INVOKABLE QVariantMap detailsOf(const QString& id) const;

    // Disposes the view model: no service reaches it afterwards.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void shownChanged();
    void changed();
    void errorShown(const QString& text);
    void warningShown(const QString& text);
    void infoShown(const QString& text);

private:
    void build(RecorderServices services);

    std::optional<RecorderServices> _services;
    RecorderViewmodel* _viewmodel = nullptr;
    RecorderCommandState* _commands = nullptr;
    RecordingMenu* _menu = nullptr;
    RecordingListModel* _list = nullptr;
    RecordingOverviewModel* _overview = nullptr;
    bool _shown = true;
};
