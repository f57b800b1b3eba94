#pragma once

#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/engine/doc_tree.h"
#include "app/documentation/engine/finding.h"
#include "app/documentation/export/doc_export_options.h"
#include "app/documentation/export/import_merge.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DocNodeEditorModel;
class DocRootEditorModel;
class DocTreeRowModel;
class DocumentationFiles;
class DocumentationService;
class FileDialogs;
class ProjectManager;
class Simulator;
Q_MOC_INCLUDE("app/documentation/widgets/doc_node_editor_model.h")
Q_MOC_INCLUDE("app/documentation/widgets/doc_root_editor_model.h")
Q_MOC_INCLUDE("app/documentation/widgets/doc_tree_row_model.h")

// The services the documentation tab joins to its screens.
struct DocumentationServices {
    DocumentationService& documentation;
    ProjectManager& projects;
    DiscoveryService& discovery;
    CheckService& check;

    // The registry's instances; none unless all four are registered.
    static std::optional<DocumentationServices> fromRegistry();
};

// Which nodes the tree lists while a filter is chosen.
enum class DocFilter { all, undocumented, added, changed, notSeen, withFindings, draft, stable, deprecated };

// What the discover dialog asks for.
struct DiscoverRequest {
    DiscoverySettings settings;
    DiscoverySource source = DiscoverySource::live;
    std::optional<RecordingInfo> recording;
};

// What the export dialog asks for.
struct DocExportRequest {
    DocExportOptions options;
    QString fileName;
};

// What the import dialog asks for: the plan with the user's choices.
struct DocImportRequest {
    ImportPlan plan;
    bool replaceAll = false;
};

// The one view model of the documentation tab: the open project's
// documentation as a tree of levels, the selection, the collapsed levels,
// the filter and the search, the editor model of the selection, and the
// tab's door to the documentation, discovery and check services, the
// exports and imports and the simulator.
class DocumentationViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the documentation page")
    Q_PROPERTY(bool isProjectOpen READ isProjectOpen NOTIFY changed)
    // "" while the root is selected.
    Q_PROPERTY(QString selectedPath READ selectedPathText NOTIFY changed)
    Q_PROPERTY(QString search READ search NOTIFY changed)
    Q_PROPERTY(int filter READ filterIndex NOTIFY changed)
    Q_PROPERTY(bool isFiltered READ isFiltered NOTIFY changed)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
    Q_PROPERTY(bool isDiscovering READ isDiscovering NOTIFY changed)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool canDiscover READ canDiscover NOTIFY changed)
    Q_PROPERTY(bool hasFindings READ hasFindings NOTIFY changed)
    Q_PROPERTY(bool showObservedPanel READ showObservedPanel NOTIFY changed)
    Q_PROPERTY(DocNodeEditorModel* nodeEditor READ nodeEditor NOTIFY changed)
    Q_PROPERTY(DocRootEditorModel* rootEditor READ rootEditor NOTIFY changed)
    Q_PROPERTY(DocTreeRowModel* treeRows READ treeRows CONSTANT)

public:
    explicit DocumentationViewmodel(DocumentationServices services, QObject* parent = nullptr);
    ~DocumentationViewmodel() override;

    // Set by the page right after building; empty until then.
    std::function<void(DiscoveryResult&)> onDiscoveryResult;
    std::function<void(const QString&)> onDiscoveryError;
    std::function<void(const QString&)> onCheckError;
    std::function<void(const QString&)> onDiscoverRequested;

    // The simulator that `createSimulation` adds to (the main page joins it).
    void setSimulator(Simulator* simulator);
    // The save dialog of `_saveText`; none: the program's.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs);
    // The file dialogs given, or none.
    std::shared_ptr<FileDialogs> fileDialogs() const;
    // The services the tab works on (the dialogs' view models take them).
    const DocumentationServices& services() const { return _services; }

    // ---- tree and selection
    const DocTreeEntryPtr& tree() const { return _tree; }
    const std::optional<QString>& selectedPath() const { return _selectedPath; }
    QString selectedPathText() const { return _selectedPath.value_or(QString()); }
    const QString& search() const { return _search; }
    DocFilter filter() const { return _filter; }
    int filterIndex() const { return int(_filter); }
    bool showObservedPanel() const { return _showObservedPanel; }
    DocNodeEditorModel* nodeEditor() const { return _nodeEditor; }
    DocRootEditorModel* rootEditor() const { return _rootEditor; }
    DocTreeRowModel* treeRows() const { return _treeRows; }
    TopicDocumentation* documentation() const;
    bool isProjectOpen() const;
    int nodeCount() const;
    DocTreeEntryPtr selectedEntry() const;
    std::vector<DocTreeRow> rows() const;
    Q_INVOKABLE bool isExpanded(const QString& path) const { return !_collapsedPaths.contains(path); }
    Q_INVOKABLE void toggleExpanded(const QString& path);
    bool isFiltered() const { return !_search.isEmpty() || _filter != DocFilter::all; }
    void setFilter(DocFilter filter);
    Q_INVOKABLE void setFilterIndex(int index);
    Q_INVOKABLE void setSearch(const QString& text);
    void select(const std::optional<QString>& path);
    // "" selects the root.
    Q_INVOKABLE void selectPath(const QString& path);
    // The check whose findings the page's panel lists.
    CheckService& checkService() const { return _services.check; }
    Q_INVOKABLE void toggleObservedPanel();
    std::optional<FindingSeverity> severityOf(const QString& path) const;

    // ---- node operations
    void addNode(DocNodePtr node);
    void deletePath(const QString& path);
    // Passes the service's refusal on, with the selection as it was.
    void movePath(const QString& from, const QString& to);
    void duplicate(const DocNodePtr& node);
    void setTopic(const DocNodePtr& node, bool isTopic);
    void clearAll();
    int countAtOrBelow(const QString& path) const;
    int topicCountAtOrBelow(const QString& path) const;
    // The names of the simulator devices added for the topics at or below
    // the path, in documentation order.
    QStringList createSimulation(const QString& path);

    // ---- discovery
    bool isDiscovering() const;
    bool isChecking() const;
    bool canDiscover() const;
    QCoro::Task<> startDiscovery(DiscoverRequest request);
    QCoro::Task<> stopDiscovery();
    QStringList applyDiscovery(DiscoveryResult& result);
    // The result of the last finished discovery while the service keeps it.
    DiscoveryResult* discoveryResult() const;
    DiscoveryState discoveryState() const;
    qint64 discoveryElapsedMicros() const;
    std::optional<double> discoveryProgress() const;
    qint64 discoveryMessages() const;
    qint64 discoveryTopics() const;
    qint64 discoveryNewTopics() const;
    int discoveryReconnectAttempt() const;

    // ---- check
    bool canCheck() const;
    // Without a branch the whole documentation; with one, the nodes at or
    // below that level.
    QCoro::Task<> startCheck(std::optional<QString> branch = std::nullopt);
    void stopCheck();
    CheckState checkState() const;
    qint64 checkElapsedMicros() const;
    qint64 checkMessages() const;
    int checkReconnectAttempt() const;
    QStringList checkFilters() const;
    std::optional<std::vector<Finding>> findings() const;
    bool hasFindings() const;
    void clearFindings();
    void restartFindings();
    QString findingsCsv() const;
    QCoro::Task<std::optional<QString>> exportFindings();

    // ---- import and export
    void importDocumentation(const DocImportRequest& request);
    QCoro::Task<std::optional<QString>> exportDocumentation(DocExportRequest request);
    QCoro::Task<std::optional<QString>> _saveText(QString fileName, QString text);

    // Unsubscribes the eleven subscriptions and disposes the editors.
    void dispose() override;

public:
    // Counts the documentation's changes as the tree last took them: views
    // that show the documented nodes skip the view model's other notices
    // (selection, search, filter, a discovery's tick) while it stays.
    quint64 documentationRevision() const { return _documentationRevision; }

private:
    void _onChanged();
    void _onProjectChanged();
    void _onDiscoveryChanged();
    void _onDiscoveryResult();
    // True when the tree was kept and only its counts and the marks of
    // `_remarked` needed an update.
    bool _rebuild(bool force = false);
    bool _sameShape(const std::vector<DocNodePtr>& nodes) const;
    void _remark();
    void _updateEditors(bool force = false);
    void _updateSeverities();
    bool _matches(const DocTreeEntry& entry) const;
    void _notify();
    static DocTreeEntryPtr _find(const DocTreeEntryPtr& entry, const QString& path);
    TopicDocumentation& _requireDocumentation() const;

    DocumentationServices _services;
    std::array<QMetaObject::Connection, 11> _subscriptions;
    QPointer<Simulator> _simulator;
    DocumentationFiles* _files = nullptr;
    DocTreeRowModel* _treeRows = nullptr;

    bool _showObservedPanel = true;
    DocTreeEntryPtr _tree;
    QSet<QString> _collapsedPaths;
    std::optional<QString> _selectedPath;
    QString _search;
    DocFilter _filter = DocFilter::all;
    DocNodeEditorModel* _nodeEditor = nullptr;
    DocRootEditorModel* _rootEditor = nullptr;
    // The nodes the tree was built from, with their paths and what the tree
    // shows of them: a change that leaves every node and path in place only
    // updates the counts and the marks of the nodes whose marks changed.
    struct Built {
        DocNodePtr node;
        QString path;
        bool topic = false;
        bool undocumented = false;
        DocStatus status = DocStatus::draft;
        DocReviewState review = DocReviewState::none;
    };
    std::vector<Built> _builtFrom;
    // The entries whose marks the last kept tree changed.
    std::vector<const DocTreeEntry*> _remarked;
    // The check's worst severity by documented path, as of the last event.
    QHash<QString, FindingSeverity> _severities;
    quint64 _documentationRevision = 0;
};
