#pragma once

#include "app/common/utils/date_time.h"
#include "app/protocol/vda5050/fleet_state.h"
#include "app/protocol/widgets/fleet_live_view.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>


// The fleet view's robot table: one row per robot, in the order of the view
// model's sorted vehicles, kept in step by `update` with the fewest changes
// that say what happened (rows inserted or removed, the rows of robots that
// took a message changed, a new order as a sort of the rows), never by a
// reset; the screen keeps the delegates of the rows it shows. A row's values
// are made when the screen asks for them, from the fleet as it is then: the
// role "row" (a map of display values and tooltips) changes when the robot
// takes a message, the role "age" (its state's age and staleness) whenever
// the reference time moves.
class FleetTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the fleet view's presenter")
    // Moves on with every update that changed a row.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    using Fleet = FleetState<ReceivedMqttMessagePtr>;
    using Vehicle = Fleet::Vehicle;
    enum Role { RowRole = Qt::UserRole + 1, AgeRole };
    // The most reports of changed rows an update makes.
    static constexpr std::size_t kMaxChangeReports = 16;

    // What an update did, for tests and benchmarks.
    struct UpdateCounts {
        int inserted = 0;
        int removed = 0;
        int changed = 0;  // rows whose robot, selection or maker set changed
        bool reordered = false;
        bool agesMoved = false;  // the reference time moved: every row changed its age
    };

    explicit FleetTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in step with the fleet live view's fleet and sort.
    void update(FleetLiveView* fleetView);
    const UpdateCounts& lastUpdate() const { return _last; }
    int revision() const { return _revision; }

    // The row's values as the screen gets them, "age" and "ageStale" with
    // them; an empty map out of range.
    Q_INVOKABLE QVariantMap rowAt(int row) const;
    // The tooltip of a cell, empty where it has none.
    Q_INVOKABLE QString tooltip(int row, int column) const;
    QString keyAt(int row) const;

    // The values of a robot's row: "key", "selected", "robot", "connection…",
    // "hasState", "mode", "driving…", "charging", "charge", "errorCount",
    // "order", "errorLevel", "errorSevere", "requests", "version" and
    // "tooltips" (one per column); every key is there.
    static QVariantMap rowOf(const Vehicle& vehicle, bool oneMaker, bool selected);
    // Its age: "age" (empty without a state) and "ageStale".
    static QVariantMap ageOf(const Vehicle& vehicle, const DateTime& reference);
    // A number of a table cell: at most 8 characters, rounded to `decimals`
    // places while that fits, else in scientific form.
    static QString numberText(double value, int decimals = 0);
    // Whole units cut towards zero: "59 s", "1 min", "59 min", "1 h".
    static QString formatAge(qint64 micros);

Q_SIGNALS:
    void revisionChanged();

private:
    struct Row {
        QString key;
        quint64 revision = 0;
    };
    void _reportChanged(const std::vector<bool>& changed, bool agesMoved);
    const Vehicle* _vehicleAt(int row) const;

    QPointer<FleetLiveView> _fleetView;
    std::vector<Row> _rows;
    std::optional<QString> _selected;
    bool _oneMaker = false;
    DateTime _reference;
    UpdateCounts _last;
    int _revision = 0;
};
