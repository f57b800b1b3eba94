#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DocumentationViewmodel;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_viewmodel.h")
class FindingsPanelViewmodel;
Q_MOC_INCLUDE("app/documentation/widgets/findings_panel_viewmodel.h")
class DocumentationActions;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_actions.h")
class DocumentationCommandState;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_command_state.h")

// The state of the documentation tab, made once with the tab: the view
// model over the registry's services (when all are registered), whose
// callbacks become this object's signals for the page's dialogs.
class DocumentationPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DocumentationViewmodel* viewmodel READ viewmodel CONSTANT)
    // The findings panel under the editor; a row click selects its node.
    Q_PROPERTY(FindingsPanelViewmodel* findings READ findings CONSTANT)
    // The documentation services are registered (not in every test window):
    // the tab is built only then.
    Q_PROPERTY(bool ready READ ready CONSTANT)
    // The menus' entries and the steps their flows end in.
    Q_PROPERTY(DocumentationActions* actions READ actions CONSTANT)
    // The command bar's enabling, status texts and pending search.
    Q_PROPERTY(DocumentationCommandState* commands READ commands CONSTANT)

public:
    // Takes the services from the registry.
    explicit DocumentationPageState(QObject* parent = nullptr);
    // Over a view model made elsewhere (owned by the caller).
    explicit DocumentationPageState(DocumentationViewmodel* viewmodel, QObject* parent = nullptr);

    DocumentationViewmodel* viewmodel() const { return _viewmodel; }
    FindingsPanelViewmodel* findings() const { return _findings; }
    bool ready() const { return _viewmodel != nullptr; }
    DocumentationActions* actions() const { return _actions; }
    DocumentationCommandState* commands() const { return _commands; }

    // Disposes the view model: no service reaches it afterwards.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    // A discovery or check failed while running.
    void errorShown(const QString& text);
    // A finished discovery waits for its review.
    void discoveryResultReady();
    // The recorder asked to discover a recording (only while one may start).
    void discoverRequested(const QString& recordingId);

private:
    void _connect();

    DocumentationViewmodel* _viewmodel = nullptr;
    FindingsPanelViewmodel* _findings = nullptr;
    DocumentationActions* _actions = nullptr;
    DocumentationCommandState* _commands = nullptr;
};
