#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class MessageViewerViewmodel;
class RecordingMessagesViewmodel;
Q_MOC_INCLUDE("app/message_viewer/widgets/message_viewer_viewmodel.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_messages_viewmodel.h")

// The topic viewer of the recorder's messages tab: a viewer view model over
// the loaded messages of a recording, made once the messages view model is
// given and disposed with this object.
class RecordingTopicViewer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RecordingMessagesViewmodel* messages READ messages WRITE setMessages NOTIFY viewerChanged)
    Q_PROPERTY(MessageViewerViewmodel* viewer READ viewer NOTIFY viewerChanged)

public:
    explicit RecordingTopicViewer(QObject* parent = nullptr);
    ~RecordingTopicViewer() override;

    RecordingMessagesViewmodel* messages() const { return _messages; }
    void setMessages(RecordingMessagesViewmodel* messages);
    MessageViewerViewmodel* viewer() const { return _viewer; }

    // Another recording is shown: no message stays selected.
    Q_INVOKABLE void clearSelectedMessage();

Q_SIGNALS:
    void viewerChanged();

private:
    QPointer<RecordingMessagesViewmodel> _messages;
    MessageViewerViewmodel* _viewer = nullptr;
};
