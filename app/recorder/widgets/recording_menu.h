#pragma once

#include "app/recorder/storage/recording_info.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class RecorderViewmodel;

// The recording menu: its fourteen entries for a recording (eleven actions
// and three dividers), each enabled by its own rule, and the actions that
// need no dialog. The actions that do (details, rename, anonymise, merge,
// split, export, delete) are opened by the page's dialogs.
class RecordingMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder page")
    // The documentation's discovery of a recording is offered only once it
    // takes requests; until then its entry is left out of the menu.
    Q_PROPERTY(bool discoverAvailable READ discoverAvailable WRITE setDiscoverAvailable NOTIFY changed)

public:
    struct Entry {
        QString value;  // empty for a divider
        QString titleKey;
        QString title;  // translated
        QString icon;   // the Material icon's name
        bool enabled = false;
        bool visible = true;
    };

    explicit RecordingMenu(RecorderViewmodel& viewModel, QObject* parent = nullptr);

    bool discoverAvailable() const { return _discoverAvailable; }
    void setDiscoverAvailable(bool available);

    // The entries for the listed recording, in menu order.
    QList<Entry> entriesFor(const RecordingInfo& recording) const;
    // For the screens, by the recording's header id: [{value, title, icon,
    // enabled, visible, divider}]; empty for a recording that is not listed.
    Q_INVOKABLE QVariantList itemsFor(const QString& id) const;
    // Assign, trim and keep topics, which need no dialog; false for any
    // other value (the page's dialogs handle those).
    Q_INVOKABLE bool run(const QString& id, const QString& value);

Q_SIGNALS:
    void changed();

private:
    std::optional<RecordingInfo> listed(const QString& id) const;

    RecorderViewmodel* _viewModel;
    bool _discoverAvailable = false;
};
