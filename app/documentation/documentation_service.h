#pragma once

#include "app/documentation/engine/doc_index.h"
#include "app/model/documentation/topic_documentation.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class Project;
class ProjectManager;

// A request of the recorder screens to discover the topics of one recording.
struct DocDiscoverEventArgs {
    QString recordingId;  // as the recording's header gives it
};

enum class DocPathConflict { exists, sameShape };
inline constexpr EnumNames<DocPathConflict, 2> kDocPathConflictNames({{
    {DocPathConflict::exists, "exists"},
    {DocPathConflict::sameShape, "sameShape"},
}});

// Reads and edits the documentation of the open project, in place. Every
// edit leaves the nodes sorted by path, the parameters of the nodes it
// created or moved in step with their paths, and raises `changedEvent` once.
// Tells which documented topic a concrete topic belongs to, with an index
// kept until the documentation changes, and carries the recorder screens'
// requests to discover a recording.
class DocumentationService : public QObject {
    Q_OBJECT
public:
    // Without a project manager, the service registry's.
    explicit DocumentationService(ProjectManager* projects = nullptr, QObject* parent = nullptr);
    ~DocumentationService() override;

    // --- reading (no event)
    // The open project's documentation, or null.
    TopicDocumentation* documentation() const;
    // The open documentation's node list itself; without a project a new
    // empty list each time.
    std::vector<DocNodePtr>& nodes();
    DocNodePtr nodeAt(const QString& path) const;
    // The nodes at or below the path, in list order (a takes a/b, not ab).
    std::vector<DocNodePtr> nodesAtOrBelow(const QString& path) const;
    // The conflict a node at `path` would have, leaving out the nodes whose
    // paths are in `ignore`: equal paths first, then equal shapes.
    std::optional<DocPathConflict> conflictOf(const QString& path, const QSet<QString>& ignore = {}) const;
    // The base, or the base followed by 2, 3, … that conflicts with nothing.
    QString uniquePath(const QString& base) const;
    // The documented topic of a concrete topic, with parameter patterns.
    std::optional<DocMatch> match(QStringView topic);

    // --- editing (each raises changedEvent unless said otherwise); all but
    // setTopic throw StateError without an open project.
    void addNode(DocNodePtr node);
    // The node at the path (no event), or a new namespace node added there.
    DocNodePtr ensureNode(const QString& path);
    // Removes the nodes at or below the path; the event comes also when
    // nothing was removed.
    int deletePath(const QString& path);
    int clearAll();
    // Gives the node a new topic description or removes it; nothing (no
    // event) when it already is as asked.
    void setTopic(const DocNodePtr& node, bool topic);
    // A deep copy at the first free path of the node's path and "_copy".
    DocNodePtr duplicate(const DocNodePtr& node);
    // Moves the branch at `from` to `to` and rewrites replacedBy references;
    // the new paths in list order. Throws ArgumentError naming `to` and the
    // first new path that is invalid or taken, changing nothing.
    QStringList movePath(const QString& from, const QString& to);
    void notifyChanged();
    void requestDiscover(const QString& recordingId);

    // Keeps the node's parameters in step with its path: by position from
    // `oldPath` when it has as many parameters, else by name; new ones empty.
    static void syncParameters(DocNode& node, const std::optional<QString>& oldPath = std::nullopt);

Q_SIGNALS:
    void changedEvent();
    void discoverRequestedEvent(const DocDiscoverEventArgs& args);

private:
    TopicDocumentation& requireDocumentation() const;

    ProjectManager* _projects;
    std::vector<DocNodePtr> _noNodes;
    std::optional<DocIndex> _index;
    // The project whose documentation the index was built over.
    std::weak_ptr<Project> _indexedProject;
    const TopicDocumentation* _indexedDocumentation = nullptr;
};
