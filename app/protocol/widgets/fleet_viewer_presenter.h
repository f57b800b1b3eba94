#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class MessageViewerViewmodel;
Q_MOC_INCLUDE("app/message_viewer/widgets/message_viewer_viewmodel.h")

// What the fleet view shows of the topic viewer's fleet: the robot table's
// rows as display values, the maps of the bar and the switches' states.
// Every choice goes back to the view model.
class FleetViewerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QStringList maps READ maps NOTIFY changed)
    Q_PROPERTY(QString map READ map WRITE setMap NOTIFY changed)
    Q_PROPERTY(bool hasMap READ hasMap NOTIFY changed)
    Q_PROPERTY(bool mapHasZones READ mapHasZones NOTIFY changed)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY changed)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY changed)
    Q_PROPERTY(QStringList columns READ columns CONSTANT)

public:
    explicit FleetViewerPresenter(QObject* parent = nullptr);

    MessageViewerViewmodel* viewModel() const { return _viewModel; }
    void setViewModel(MessageViewerViewmodel* viewModel);

    bool isEmpty() const;
    QVariantList rows() const;
    QStringList maps() const;
    QString map() const;
    void setMap(const QString& mapId);
    bool hasMap() const { return !map().isEmpty(); }
    bool mapHasZones() const;
    int sortColumn() const;
    bool sortAscending() const;
    static QStringList columns();

    // The current sort column flips its direction; any other starts ascending.
    Q_INVOKABLE void sortBy(int column);
    Q_INVOKABLE void selectRow(const QString& key);

    // Whole units cut towards zero: "59 s", "1 min", "59 min", "1 h".
    static QString formatAge(qint64 micros);

Q_SIGNALS:
    void changed();

private:
    QPointer<MessageViewerViewmodel> _viewModel;
    QMetaObject::Connection _connection;
};
