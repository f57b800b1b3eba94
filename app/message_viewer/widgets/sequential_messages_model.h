#pragma once

#include "app/message_viewer/widgets/message_chips_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/newest_messages.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

// The sequential list: the newest buffered messages that the filter lets
// through, newest first, at most 2000, one row each. It follows the view
// model: at each notification the messages that arrived since are inserted
// at the top and the ones pushed beyond 2000 or evicted by the buffer are
// removed at the bottom. It resets only when the buffer was cleared or the
// filter replaced.
class SequentialMessagesModel : public MessageChipsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    explicit SequentialMessagesModel(QObject* parent = nullptr);
    ~SequentialMessagesModel() override;

    MessageViewerViewmodel* viewModel() const { return viewModelObject(); }
    void setViewModel(MessageViewerViewmodel* viewModel);

    // Catches up with the buffer (the view model's notifications call it).
    void refresh();

Q_SIGNALS:
    void viewModelChanged();

private:
    NewestMessages _newest;
    VlmListenerLink _listener;
};
