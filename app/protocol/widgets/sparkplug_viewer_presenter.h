#pragma once

#include "app/protocol/widgets/sparkplug_live_view.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

// The rows of the Sparkplug view's metric table: the chosen entry's metrics
// as the Sparkplug live view filters and sorts them. The list builds only
// the rows in view, so a refresh costs the sort and nothing per row.
class SparkplugMetricsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SparkplugViewerPresenter")
public:
    enum Role {
        PrefixRole = Qt::UserRole + 1,  // the name up to its last "/" (hint colour)
        LeafRole,                       // the rest of the name
        UndefinedRole,
        ValueRole,
        TypeRole,
        UpdatedRole,
        ChangesRole,
        PropertiesRole,
        HasMessageRole,
        SelectedRole,
    };
    using Metric = SparkplugLiveView::SparkplugMetric;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(std::vector<std::shared_ptr<const Metric>> metrics, std::shared_ptr<const Metric> selected,
               DateTime reference);
    std::shared_ptr<const Metric> at(int row) const;

    // The name split for display: a prefix through the last "/" when the
    // name has a "/" after its first character, and the leaf.
    static std::pair<QString, QString> splitName(const QString& name);

private:
    std::vector<std::shared_ptr<const Metric>> _metrics;
    std::shared_ptr<const Metric> _selected;
    DateTime _reference;
};

// What the Sparkplug view draws, rebuilt on every notification of the
// Sparkplug live view: the tree of hosts, groups, nodes and devices, the
// chosen entry's header and no-birth notice, and its metric table.
class SparkplugViewerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SparkplugLiveView* sparkplugView READ sparkplugView WRITE setSparkplugView NOTIFY sparkplugViewChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY contentChanged)
    Q_PROPERTY(QVariantList treeRows READ treeRows NOTIFY contentChanged)
    Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY contentChanged)
    Q_PROPERTY(QString entryKey READ entryKey NOTIFY contentChanged)
    Q_PROPERTY(QString entryTitle READ entryTitle NOTIFY contentChanged)
    Q_PROPERTY(QString entryGroupId READ entryGroupId NOTIFY contentChanged)
    Q_PROPERTY(QString entryEdgeNodeId READ entryEdgeNodeId NOTIFY contentChanged)
    Q_PROPERTY(bool entryIsDevice READ entryIsDevice NOTIFY contentChanged)
    Q_PROPERTY(int entryStatus READ entryStatus NOTIFY contentChanged)
    Q_PROPERTY(QString entrySince READ entrySince NOTIFY contentChanged)
    Q_PROPERTY(bool entryHasLastMessage READ entryHasLastMessage NOTIFY contentChanged)
    Q_PROPERTY(bool showNoBirth READ showNoBirth NOTIFY contentChanged)
    Q_PROPERTY(QString entryTooLargeBirth READ entryTooLargeBirth NOTIFY contentChanged)
    // "" when no rebirth of the entry's node is pending, else its time (Hms).
    Q_PROPERTY(QString rebirthRequestedTime READ rebirthRequestedTime NOTIFY contentChanged)
    Q_PROPERTY(int metricCount READ metricCount NOTIFY contentChanged)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY contentChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY contentChanged)
    Q_PROPERTY(SparkplugMetricsModel* metrics READ metrics CONSTANT)

public:
    explicit SparkplugViewerPresenter(QObject* parent = nullptr);
    ~SparkplugViewerPresenter() override;

    SparkplugLiveView* sparkplugView() const { return _sparkplugView; }
    void setSparkplugView(SparkplugLiveView* sparkplugView);

    bool isEmpty() const { return _isEmpty; }
    const QVariantList& treeRows() const { return _treeRows; }
    bool hasEntry() const { return _entry != nullptr; }
    QString entryKey() const { return _entry ? _entry->key() : QString(); }
    QString entryTitle() const;
    QString entryGroupId() const { return _entry ? _entry->groupId : QString(); }
    QString entryEdgeNodeId() const { return _entry ? _entry->edgeNodeId : QString(); }
    bool entryIsDevice() const { return _entry && _entry->deviceId; }
    int entryStatus() const { return _entry ? int(_entry->status) : int(SparkplugStatus::unknown); }
    QString entrySince() const;
    bool entryHasLastMessage() const { return _entry && _entry->lastMessage; }
    bool showNoBirth() const { return _showNoBirth; }
    // The size of the entry's last birth when it was too large to read; "" otherwise.
    QString entryTooLargeBirth() const { return _entry && _entry->tooLargeBirth ? *_entry->tooLargeBirth : QString(); }
    QString rebirthRequestedTime() const;
    int metricCount() const { return _entry ? int(_entry->metrics.size()) : 0; }
    int sortColumn() const;
    bool sortAscending() const;
    SparkplugMetricsModel* metrics() const { return _metrics; }

    // Rebuilds from the live view now (its listener calls it).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectEntry(const QString& key);
    // The heading of a column: the current column turns, another sorts ascending.
    Q_INVOKABLE void sortBy(int column);
    Q_INVOKABLE void selectMetricAt(int row);
    Q_INVOKABLE void showLastMessage();
    Q_INVOKABLE void setFilter(const QString& text);

    // "hh:mm:ss" in 24-hour form.
    static QString hms(const DateTime& time);

Q_SIGNALS:
    void sparkplugViewChanged();
    void contentChanged();

private:
    QPointer<SparkplugLiveView> _sparkplugView;
    VlmListenerLink _listener;
    SparkplugMetricsModel* _metrics;
    bool _isEmpty = true;
    QVariantList _treeRows;
    std::shared_ptr<const SparkplugLiveView::SparkplugEntry> _entry;
    bool _showNoBirth = false;
};
