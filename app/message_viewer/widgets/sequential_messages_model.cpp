/*
 * Keeps list rows in step with a view model's message buffer by applying differences instead of
 * rebuilding. Each notification runs `refresh`, where `_newest` compares the buffer and filter
 * with what it saw last and reports either a restart or counts of added and removed messages.
 */
#include "sequential_messages_model.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

SequentialMessagesModel::SequentialMessagesModel(QObject* parent) : MessageChipsModel(parent) {}

SequentialMessagesModel::~SequentialMessagesModel() = default;

void SequentialMessagesModel::setViewModel(MessageViewerViewmodel* viewModel) {
    if (viewModel == viewModelObject()) return;
    setViewModelObject(viewModel);
    // Drops the progress made on the former view model's buffer before `refresh` reads the new
    // one.
    _newest.reset();
    _listener.listen(viewModel, this, &SequentialMessagesModel::refresh);
    // Empties the rows first, because `refresh` returns early for a null or disposed view model.
    resetMessages({});
    refresh();
    Q_EMIT viewModelChanged();
}

void SequentialMessagesModel::refresh() {
    MessageViewerViewmodel* vm = viewModelObject();
    if (!vm || vm->disposed()) return;
    const NewestMessages::Update update = _newest.update(vm->messageBuffer(), vm->sharedFilter());
    if (update.restarted) {
        resetMessages(_newest.messages());
        return;
    }
    if (update.added > 0 || update.removed > 0) {
        const auto& entries = _newest.entries();
        std::vector<ReceivedMqttMessagePtr> added;
        added.reserve(std::size_t(update.added));
        // New entries stand at the front, so the first `added` indexes are exactly the arrivals.
        for (qsizetype i = 0; i < update.added; ++i) added.push_back(entries[std::size_t(i)].message);
        insertNewest(std::move(added), update.removed);
    }
    refreshLook();
}
