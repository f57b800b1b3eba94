#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MessageSource;
class ProjectManager;
class RecorderService;
struct RecordingInfo;

// Saving a topic viewer's buffer as a recording: whether it can be saved,
// the name offered, the buffer's figures for the save dialog, and the save
// itself. Its owner notifies it with each refresh of the viewer.
class BufferSaver : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")
    Q_PROPERTY(bool canSaveAsRecording READ canSaveAsRecording NOTIFY changed)
    Q_PROPERTY(QString defaultRecordingName READ defaultRecordingName NOTIFY changed)
    Q_PROPERTY(qint64 droppedCount READ droppedCount NOTIFY changed)
    Q_PROPERTY(qint64 messageCount READ messageCount NOTIFY changed)

public:
    // Both outlive this object. Without a recorder, the registry's is
    // looked up when saving.
    BufferSaver(MessageSource& source, ProjectManager& projects, RecorderService* recorder, QObject* parent = nullptr);

    // A live source, an open project and at least one buffered message.
    bool canSaveAsRecording() const;
    // The open project's name, or "Topic viewer" without one.
    QString defaultRecordingName() const;
    qint64 droppedCount() const;
    qint64 messageCount() const;

    // Hands a copy of every buffered message, oldest first, to the recording
    // engine with filters made from the open project's subscriptions, the
    // project's name and its broker settings.
    QCoro::Task<RecordingInfo> saveAsRecording(QString name);
    // saveAsRecording for the command bar: reports the new recording with
    // recordingSaved or the failure with recordingSaveFailed.
    Q_INVOKABLE void saveBufferAs(const QString& name);

Q_SIGNALS:
    void recordingSaved(const QString& name, qint64 messageCount);
    void recordingSaveFailed(const QString& message);

private:
    MessageSource& _source;
    ProjectManager& _projects;
    RecorderService* _recorder = nullptr;
};
