#pragma once

#include "app/protocol/widgets/sparkplug_live_view.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The screens' side of RebirthRequest: a screen hands it edge nodes as
// "group/node" texts; it asks the screen to show the yes/no dialog
// (confirmationNeeded, answered through `answer`) and to show the snack bar.
class RebirthRequester : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SparkplugLiveView* sparkplugView MEMBER _sparkplugView NOTIFY sparkplugViewChanged)

public:
    using QObject::QObject;

    // Confirms (while the live view asks for it) and sends; nothing when
    // the list is empty, the source is not live or the connection is down.
    Q_INVOKABLE void request(const QStringList& edgeNodes);
    // The same for the edge node of a Sparkplug B node or device topic.
    Q_INVOKABLE void requestForTopic(const QString& topic);
    // The dialog's end: confirmed or not, and the "dontAsk" choice.
    Q_INVOKABLE void answer(bool confirmed, bool dontAsk);

Q_SIGNALS:
    void sparkplugViewChanged();
    void confirmationNeeded(const QString& question);
    void answered(bool confirmed, bool dontAsk);
    void snack(const QString& text, bool error);

private:
    QPointer<SparkplugLiveView> _sparkplugView;
};
