#pragma once

#include "app/messages/message_group.h"
#include "app/message_viewer/widgets/message_chips_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/newest_messages.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

// The grouped list: the newest buffered messages that the filter lets
// through (at most 2000) cut into periods of the view model's grouping
// period, newest period first, one row each with the period's begin and the
// period's messages as a chips model of its own.
//
// It follows the view model: at each notification the periods that changed
// take their new messages in place (a dataChanged of their row), new periods
// are inserted at the top and periods that lost all their messages are
// removed. It resets only when the buffer was cleared, the filter replaced or
// the grouping period changed. It follows only while the view model shows
// the grouped view.
class GroupedMessagesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "HH:mm:ss" of the period's begin, local time.
        BeginTimeRole = Qt::UserRole + 1,
        // The period's messages, a MessageChipsModel.
        ChipsRole,
        MessageCountRole,
    };
    Q_ENUM(Role)

    explicit GroupedMessagesModel(QObject* parent = nullptr);
    ~GroupedMessagesModel() override;

    MessageViewerViewmodel* viewModel() const { return _viewModel.data(); }
    void setViewModel(MessageViewerViewmodel* viewModel);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_rows.size()); }

    // The period's begin and messages of a row.
    DateTime beginTimeAt(int row) const { return _rows.at(std::size_t(row)).begin; }
    MessageChipsModel* chipsAt(int row) const { return _rows.at(std::size_t(row)).chips; }

    // The arrow keys: selects the message `step` places after (1) or before
    // (-1) the selected one in reading order (newest period first, each
    // period's messages newest first), the first (or last) message when none
    // of them is selected; stops at the ends. Returns where the message now
    // selected is, {"row": its period's row, "chip": its place in the
    // period}; row -1 when nothing was selected.
    Q_INVOKABLE QVariantMap selectStep(int step);

    // Catches up with the buffer (the view model's notifications call it).
    void refresh();

Q_SIGNALS:
    void viewModelChanged();
    void countChanged();

private:
    struct Row {
        DateTime begin;
        QString beginText;
        MessageChipsModel* chips = nullptr;
    };

    Row makeRow(MessageGroup group);
    void resetRows(std::vector<MessageGroup> groups);
    void mergeRows(std::vector<MessageGroup> groups);
    void releaseRows(std::size_t first, std::size_t last);

    QPointer<MessageViewerViewmodel> _viewModel;
    VlmListenerLink _listener;
    NewestMessages _newest;
    MessageGroupTimePeriod _period = MessageGroupTimePeriod::tenSeconds;
    std::vector<Row> _rows;  // newest period first
};
