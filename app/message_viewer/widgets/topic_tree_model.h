#pragma once

#include "app/common/utils/date_time.h"
#include "app/messages/message_filter.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MessageNode;
class MessageViewerViewmodel;
class TopicTreeRows;
Q_MOC_INCLUDE("app/message_viewer/widgets/message_viewer_viewmodel.h")
Q_MOC_INCLUDE("app/message_viewer/widgets/topic_tree_rows.h")

// The topic tree of a viewer's buffer as an item model, one row per topic
// level in the buffer's order of creation.
//
// The model mirrors the buffer's tree and follows it incrementally: each
// notification of the view model (at most every 500 ms for message traffic)
// walks the buffer's tree once, inserts rows for new levels, emits
// dataChanged for rows whose count moved and, while statistics are shown,
// for the statistics text of every row. It resets only when the buffer was
// cleared or the filter changed. A large tree is made a few thousand rows
// per turn of the event loop (its first rows first, depth first); a refresh
// goes on making the rest on the following turns. Rows point at the
// buffer's live nodes (tree nodes live until the buffer is cleared; a clear
// is seen by the buffer's generation), and with a filter the model prunes
// the live tree itself, so that rows keep their identity across refreshes. Every text a delegate
// shows is made here, on demand, for the rows that are on screen; payloads
// are never decoded here, the summary is the view model's cached
// interpretation.
//
// A screen lists `shownRows`: the rows below expanded rows only (by the view
// model's expansion state, by topic path), as one flat list that follows
// this tree (a view of the whole tree expanded row by row would hold a copy
// of every shown row and re-search it for each row it opens). The model also
// builds and runs the rows' context menu.
class TopicTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(TopicTreeRows* shownRows READ shownRows CONSTANT)
    Q_PROPERTY(bool retainedScanAvailable READ retainedScanAvailable WRITE setRetainedScanAvailable NOTIFY
                   retainedScanAvailableChanged)
    Q_PROPERTY(int topLevelCount READ topLevelCount NOTIFY layoutSettled)

public:
    enum Role {
        TopicNameRole = Qt::UserRole + 1,
        TopicPathRole,
        HasMessagesRole,
        MessageCountRole,  // the count as text, or none
        ArrivalTimeRole,   // the last message's arrival, or none
        ChipColorRole,
        HighlightedRole,
        SummaryTextRole,
        SummaryLevelRole,  // 0 none, 1 warning, 2 error
        StatsTextRole,
        DocumentedTitleRole,
        HasChildNodesRole,
    };
    Q_ENUM(Role)

    // The context menu's actions, in the menu's order.
    enum class TreeAction {
        copyTopic,
        copyBranch,
        copyLevel,
        subscribe,
        unsubscribe,
        expandBranch,
        collapseBranch,
        expandAll,
        collapseAll,
        retained,
        rebirth
    };
    Q_ENUM(TreeAction)

    // One entry of a row's context menu; without an action, a divider.
    struct MenuEntry {
        std::optional<TreeAction> action;
        QString text;
        bool enabled = true;
        int icon = 0;  // code point in the Material icon font
        // What the action works on: the text to copy, the filter, or the path.
        QString argument;
        QStringList edgeNodes;  // rebirth only

        bool isDivider() const { return !action; }
    };

    // The grey of levels without messages of their own.
    static constexpr quint32 kIntermediateColor = 0xFF9E9E9Eu;

    // Seams for what other parts of the program provide: the documented
    // title of a topic (without a lookup, the view model's documentation
    // service answers), and the Sparkplug B edge nodes below a path (without
    // a lookup no rebirth is offered).
    using TitleLookup = std::function<std::optional<QString>(const QString& topic)>;
    using EdgeNodesLookup = std::function<QStringList(const QString& path)>;

    explicit TopicTreeModel(QObject* parent = nullptr);
    ~TopicTreeModel() override;

    MessageViewerViewmodel* viewModel() const { return _viewModel; }
    void setViewModel(MessageViewerViewmodel* viewModel);
    // The rows a screen lists.
    TopicTreeRows* shownRows() const { return _shown; }
    // Whether the retained-message scan can be offered from the menu.
    bool retainedScanAvailable() const { return _retainedScanAvailable; }
    void setRetainedScanAvailable(bool available);
    void setTitleLookup(TitleLookup lookup) { _titleLookup = std::move(lookup); }
    void setEdgeNodesLookup(EdgeNodesLookup lookup) { _edgeNodesLookup = std::move(lookup); }

    // --- QAbstractItemModel ---
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int topLevelCount() const;
    // The index of the row of a full topic path; invalid when no row shows it.
    Q_INVOKABLE QModelIndex indexOfPath(const QString& path) const;
    // The row of `shownRows` that shows the topic of `path`; -1 when none
    // does (no such topic, or a collapsed row above it).
    Q_INVOKABLE int shownRowOf(const QString& path) const;

    // Follows the buffer, the filter, the selection and the expansion state
    // (runs on every notification of the view model).
    void refresh();
    // The statistics text of a row's node against the reference time.
    QString statsTextOf(const MessageNode& node) const;

    // Pressing a row's chip: selects the topic's last message; nothing for a
    // level without messages of its own.
    Q_INVOKABLE void select(const QString& path);
    // The arrow keys: selects the last message of the next (`step` 1) or
    // previous (-1) shown row that has messages, from the selected topic's
    // row (from the top or the bottom when none is selected). Returns the
    // path of the row selected, "" when there is none further.
    Q_INVOKABLE QString selectStep(int step);
    // The path of the row whose topic's last message is selected; "" for none.
    Q_INVOKABLE QString selectedPath() const;
    // The row's arrow: one node expanded or collapsed in the view model.
    Q_INVOKABLE void setExpanded(const QString& path, bool expanded);

    // The context menu of the row of `path`, as the screen shows it.
    std::vector<MenuEntry> menuEntries(const QString& path) const;
    // The same as maps with the keys "divider", "action" (the action's
    // name), "text", "enabled", "icon", "argument", "edgeNodes", "path".
    Q_INVOKABLE QVariantList menuFor(const QString& path) const;
    // Carries out one entry chosen from a menu opened for `path`. A refusal
    // is reported through errorRaised.
    void trigger(const MenuEntry& entry, const QString& path);
    Q_INVOKABLE void trigger(const QVariantMap& entry);

Q_SIGNALS:
    void viewModelChanged();
    void retainedScanAvailableChanged();
    // After every refresh.
    void layoutSettled();
    // A menu action was refused; `message` is for the error bar.
    void errorRaised(const QString& message);
    // The menu asked for the retained-message scan of a filter.
    void retainedRequested(const QString& filter);
    // The menu asked for a rebirth of these edge nodes.
    void rebirthRequested(const QStringList& edgeNodes);

private:
    friend class TopicTreeRows;

    // One row: a level of the buffer's tree that the filter keeps.
    struct Row {
        const MessageNode* node = nullptr;  // the buffer's live node
        Row* parent = nullptr;
        int position = 0;  // among the parent's rows
        int depth = 0;     // 0 for the invisible root
        // The level's own name (shared with the node's): the full topic is
        // made from the names up the rows when asked for, so the rows cost
        // what the topic text costs, not a prefix per level.
        QString name;
        qint64 count = 0;  // the node's count when last looked at
        // Its place in shownRows (-1: not listed), when it was last listed,
        // and whether it was listed expanded.
        int shownAt = -1;
        quint64 shownStamp = 0;
        bool shownExpanded = false;
        std::vector<std::unique_ptr<Row>> children;
    };

    Row* rowOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Row* row) const;
    // The full topic of a row: its names joined from the top level down.
    static QString pathOf(const Row& row);
    // Whether the view model has the row expanded; its path is made only
    // when some node differs from the default.
    bool isExpanded(const Row& row) const;
    // Replaces every row by the current tree.
    void resetRows();
    void fillChildren(Row& row);
    // The rows of `node`'s subtree as the filter keeps them, or none.
    std::unique_ptr<Row> build(const MessageNode* node, Row* parent);
    void syncChildren(Row& row);
    void insertChildRows(Row& row, std::size_t position, std::vector<std::unique_ptr<Row>>& rows);
    void forget(Row& row);
    bool filterMatches(const MessageNode& node);
    bool keepsAny(const MessageNode& node, int depth);
    bool filterChanged() const;
    void rememberFilter();
    Row* rowOfMessageNode(const MessageNode* node) const { return _rowsByNode.value(node, nullptr); }
    Row* highlightedRow() const;

    QPointer<MessageViewerViewmodel> _viewModel;
    VlmListenerLink _listener;
    TopicTreeRows* _shown = nullptr;
    bool _retainedScanAvailable = false;
    TitleLookup _titleLookup;
    EdgeNodesLookup _edgeNodesLookup;

    std::unique_ptr<Row> _root;
    QHash<const MessageNode*, Row*> _rowsByNode;
    qint64 _generation = -1;

    // The filter the rows were built with (compared by value as well, since
    // a new filter may take the place of a freed one).
    const MessageFilter* _filter = nullptr;
    QString _filterText;
    MessageFilterMode _filterMode = MessageFilterMode::topic;
    bool _filterRegex = false;
    // Topic-mode results per node: a node's topic never changes.
    QHash<const MessageNode*, bool> _topicMatches;

    DateTime _statsReference;
    bool _showStats = false;
    Row* _highlighted = nullptr;
    quint64 _expansionVersion = 0;
    // Rows came or went since shownRows last followed.
    bool _shownDirty = true;
    // Rows still to make in this turn; whether some were left for later, and
    // the turn that makes more of them.
    int _budget = 0;
    bool _incomplete = false;
    QTimer _moreRows;
};
