#pragma once

#include "app/common/utils/date_time.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <vector>


// One row per message, newest first, with what a message row or a topic chip
// shows of it: the topic in its colour, whether it is the selected message,
// the interpretation's level, colour and summary (from the view model's
// cache; rows never decode a payload) and the arrival time.
//
// The rows are replaced incrementally: new messages are inserted, dropped
// ones removed, and where most rows changed the existing rows take the new
// messages in place, so that views keep their delegates.
class MessageChipsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the grouped and sequential message lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TopicRole = Qt::UserRole + 1,
        TopicColorRole,
        HighlightedRole,
        // The colour of the interpretation's level; transparent for none.
        UnderlineColorRole,
        SummaryRole,
        // 0 none, 1 warning, 2 error (also without an interpretation: 0).
        LevelRole,
        // "HH:mm:ss" and the milliseconds as the locale writes ".000".
        TimeRole,
    };
    Q_ENUM(Role)

    explicit MessageChipsModel(QObject* parent = nullptr);
    ~MessageChipsModel() override;

    MessageViewerViewmodel* viewModelObject() const { return _viewModel.data(); }
    void setViewModelObject(MessageViewerViewmodel* viewModel) { _viewModel = viewModel; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_messages.size()); }

    const std::vector<ReceivedMqttMessagePtr>& messages() const { return _messages; }
    ReceivedMqttMessagePtr messageAt(int row) const;
    // The row of a message object, -1 when it has none.
    int rowOf(const ReceivedMqttMessage* message) const;

    // Makes the message of `row` the view model's selected message.
    Q_INVOKABLE void select(int row);
    // The arrow keys: selects the message `step` rows below (1) or above
    // (-1) the selected one, the first (or last) row when none of them is
    // selected; stops at the ends. Returns the row selected, -1 for none.
    Q_INVOKABLE int selectStep(int step);

    // Replaces the rows by `messages` (newest first) with as few row
    // changes as the difference needs.
    void setMessages(std::vector<ReceivedMqttMessagePtr> messages);
    // Adds `added` messages (newest first) at the top and removes `removed`
    // rows at the bottom.
    void insertNewest(std::vector<ReceivedMqttMessagePtr> added, qsizetype removed);
    void resetMessages(std::vector<ReceivedMqttMessagePtr> messages);
    // Topic colours, the selection and interpretations may have changed:
    // the rows' look roles are read again (views touch only the rows they show).
    void refreshLook();

    // "12:04:09.007" in English.
    static QString timeText(const DateTime& time);

Q_SIGNALS:
    void countChanged();

private:
    void replaceInPlace(std::vector<ReceivedMqttMessagePtr> messages);

    QPointer<MessageViewerViewmodel> _viewModel;
    std::vector<ReceivedMqttMessagePtr> _messages;
};
