#pragma once

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// What the interpreted payload view draws for the selected message: its
// interpretation's sections with their collapse state (kept by section id in
// the view model, so it holds across messages), and the rebirth action of a
// Sparkplug B node or device topic of a live source.
class InterpretedPayloadPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY contentChanged)
    // The rebirth action: offered at all, pending since (Hms, "" when not
    // pending), and enabled.
    Q_PROPERTY(bool rebirthOffered READ rebirthOffered NOTIFY contentChanged)
    Q_PROPERTY(QString rebirthRequestedTime READ rebirthRequestedTime NOTIFY contentChanged)
    Q_PROPERTY(bool canRequestRebirth READ canRequestRebirth NOTIFY contentChanged)
    Q_PROPERTY(QString edgeNodeGroupId READ edgeNodeGroupId NOTIFY contentChanged)
    Q_PROPERTY(QString edgeNodeId READ edgeNodeId NOTIFY contentChanged)

public:
    explicit InterpretedPayloadPresenter(QObject* parent = nullptr);
    ~InterpretedPayloadPresenter() override;

    MessageViewerViewmodel* viewModel() const { return _viewModel; }
    void setViewModel(MessageViewerViewmodel* viewModel);
    const QVariantList& sections() const { return _sections; }
    bool rebirthOffered() const { return _node.has_value(); }
    QString rebirthRequestedTime() const { return _requestedTime; }
    bool canRequestRebirth() const { return _canRequest; }
    QString edgeNodeGroupId() const { return _node ? _node->groupId() : QString(); }
    QString edgeNodeId() const { return _node ? _node->edgeNodeId() : QString(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(const QString& sectionId);

    // The sections of an interpretation as the view draws them: maps with
    // "id", "title", "kind" ("values", "table", "raw"), "collapsed" and, by
    // kind, "values" (label, value, level, action), "columns" and "rows"
    // (cells padded or cut to the columns, level, muted), or "json" (indented
    // by two spaces).
    static QVariantList sectionsOf(const Interpretation& interpretation,
                                   const std::function<bool(const QString&)>& isCollapsed);

Q_SIGNALS:
    void viewModelChanged();
    void contentChanged();

private:
    QPointer<MessageViewerViewmodel> _viewModel;
    VlmListenerLink _listener;
    QMetaObject::Connection _rebirths;
    QVariantList _sections;
    std::optional<SparkplugEdgeNode> _node;
    QString _requestedTime;
    bool _canRequest = false;
};
