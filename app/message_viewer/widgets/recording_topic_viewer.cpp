/*
 * Makes a topic viewer over a recording's loaded messages; the first messages view model given is
 * final, and later ones are ignored.
 */
#include "app/message_viewer/widgets/recording_topic_viewer.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/recorder/widgets/recording_messages_viewmodel.h"

RecordingTopicViewer::RecordingTopicViewer(QObject* parent) : QObject(parent) {}

RecordingTopicViewer::~RecordingTopicViewer() {
    // Disposed while this object still stands; as its child, the viewer is deleted only
    // afterwards.
    if (_viewer) _viewer->dispose();
}

void RecordingTopicViewer::setMessages(RecordingMessagesViewmodel* messages) {
    if (_messages == messages || _viewer || !messages) return;
    _messages = messages;
    MessageViewerViewmodel::Dependencies dependencies;
    dependencies.source = &messages->source();
    _viewer = new MessageViewerViewmodel(std::move(dependencies), this);
    Q_EMIT viewerChanged();
}

void RecordingTopicViewer::clearSelectedMessage() {
    if (_viewer) _viewer->setSelectedMessage(nullptr);
}
