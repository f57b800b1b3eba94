#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class DocumentationViewmodel;
class ReviewViewmodel;
class VlmFuture;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_viewmodel.h")
Q_MOC_INCLUDE("app/documentation/widgets/review_viewmodel.h")
Q_MOC_INCLUDE("vlm_kit/src/controller/vlm_future.h")

// What the documentation tab's menus offer and the operations their flows
// end in, over the tab's view model: the node menu's entries for a level
// (which are present and which enabled), the root menu, and the steps that
// take typed results (a discover request, a reviewed result, export and
// import requests) or run asynchronously (starting a discovery or check,
// saving the findings). The screens' flows (DocumentationDialogs) open the
// dialogs and show the messages; nothing here shows anything.
class DocumentationActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the documentation page")

public:
    // The node menu's entries, in their order.
    enum class NodeAction { addTopic, addNamespace, move, duplicate, toTopic, toNamespace, checkBranch, createSimulation, remove };

    explicit DocumentationActions(DocumentationViewmodel* viewmodel, QObject* parent = nullptr);

    // One {action, titleKey, icon (a code point), enabled} per entry present
    // for the level at `path`, in the menu's order.
    Q_INVOKABLE QVariantList nodeMenu(const QString& path) const;
    // The root row's one entry, "clearAll", enabled while nodes exist.
    Q_INVOKABLE QVariantList rootMenu() const;

    // The namespace that add topic proposes for the selection ("" for none).
    Q_INVOKABLE QString namespaceForNewTopic() const;

    // The menu's steps that need no dialog: duplicate and turning a node
    // into a topic or a namespace. False when the level has no node.
    Q_INVOKABLE bool duplicate(const QString& path);
    Q_INVOKABLE bool setTopic(const QString& path, bool isTopic);
    Q_INVOKABLE void deletePath(const QString& path);
    Q_INVOKABLE void clearAll();
    // Moves a level; a move to the same path changes nothing. The service's
    // refusal comes back as its message ("" when it moved).
    Q_INVOKABLE QString movePath(const QString& from, const QString& to);
    Q_INVOKABLE int countAtOrBelow(const QString& path) const;
    Q_INVOKABLE int nodeCount() const;
    // The simulator devices added for the topics at or below the path; an
    // error comes back in "error".
    Q_INVOKABLE QVariantMap createSimulation(const QString& path);

    // Starts a discovery from the discover dialog's result; fails with the
    // start's error.
    Q_INVOKABLE VlmFuture* startDiscovery(const QVariant& request);
    Q_INVOKABLE void stopDiscovery();
    // Starts a check of the whole documentation ("" branch) or of one branch.
    Q_INVOKABLE VlmFuture* startCheck(const QString& branch);
    Q_INVOKABLE void stopCheck();

    // The discovery service keeps a finished discovery's result.
    Q_INVOKABLE bool hasResult() const;
    // A review over the kept result, owned here until `endReview`; none
    // without a result.
    Q_INVOKABLE ReviewViewmodel* beginReview();
    Q_INVOKABLE void endReview(ReviewViewmodel* review);
    // Applies the kept result; the paths that could not be added.
    Q_INVOKABLE QStringList applyReview();

    // Saves the findings as CSV; the future ends with the path, or nothing
    // when the save was cancelled.
    Q_INVOKABLE VlmFuture* exportFindings();
    // Renders and saves the documentation for the export dialog's request;
    // the same outcome.
    Q_INVOKABLE VlmFuture* exportDocumentation(const QVariant& request);
    // Applies the import dialog's request.
    Q_INVOKABLE void importDocumentation(const QVariant& request);
    // The export dialog's inputs: the title and the paths in documentation order.
    Q_INVOKABLE QString documentationTitle() const;
    Q_INVOKABLE QStringList nodePaths() const;

    // The view models of the path, export and import dialogs, made for one
    // opening each: the flow ends each with `endDialog` whatever the result.
    // The path dialog: "addTopic" or "addNamespace" under `basePath` ("" for
    // the top level), whose add-and-new adds and selects each node at once;
    // or "move" of `basePath`.
    Q_INVOKABLE QObject* newPathDialog(const QString& mode, const QString& basePath);
    // The path dialog closed with its result: the node added and selected,
    // or the level moved (a move to the same path changes nothing). The
    // service's refusal of a move comes back as its message.
    Q_INVOKABLE QString applyPathDialog(QObject* dialog);
    // Over the documentation's title and paths and the selection.
    Q_INVOKABLE QObject* newExportDialog();
    // Renders and saves what the closed export dialog asks for; the future
    // ends with the path, or nothing when the save was cancelled.
    Q_INVOKABLE VlmFuture* exportWith(QObject* dialog);
    // The file import, or the VDA 5050 preset of a version ("v2", "v3") and
    // interface name (either "" for the dialog's default).
    Q_INVOKABLE QObject* newImportDialog(bool preset, const QString& version, const QString& interfaceName);
    // Applies what the closed import dialog asks for.
    Q_INVOKABLE void importWith(QObject* dialog);
    Q_INVOKABLE void endDialog(QObject* dialog);

private:
    QPointer<DocumentationViewmodel> _viewmodel;
    QPointer<ReviewViewmodel> _review;
};
