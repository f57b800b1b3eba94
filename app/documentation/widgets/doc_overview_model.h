#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class DocumentationViewmodel;
class TopicDocumentation;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_viewmodel.h")

// The four counts of the overview, over the documented topics alone.
struct DocOverviewCounts {
    int topics = 0;
    int templates = 0;     // topics with parameters
    int undocumented = 0;  // topics whose description is blank
    int deprecated = 0;

    bool operator==(const DocOverviewCounts&) const = default;

    static DocOverviewCounts of(const TopicDocumentation* documentation);
};

// What the documentation overview shows besides its form and its table:
// the revision, the counts, and whether there is anything to clear.
class DocOverviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DocumentationViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY changed)
    Q_PROPERTY(qint64 revision READ revision NOTIFY changed)
    Q_PROPERTY(int topicCount READ topicCount NOTIFY changed)
    Q_PROPERTY(int templateCount READ templateCount NOTIFY changed)
    Q_PROPERTY(int undocumentedCount READ undocumentedCount NOTIFY changed)
    Q_PROPERTY(int deprecatedCount READ deprecatedCount NOTIFY changed)
    // The documentation has a node, a namespace's included.
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)

public:
    explicit DocOverviewModel(QObject* parent = nullptr);

    DocumentationViewmodel* viewmodel() const { return _viewmodel; }
    void setViewmodel(DocumentationViewmodel* viewmodel);
    qint64 revision() const { return _revision; }
    int topicCount() const { return _counts.topics; }
    int templateCount() const { return _counts.templates; }
    int undocumentedCount() const { return _counts.undocumented; }
    int deprecatedCount() const { return _counts.deprecated; }
    bool canClear() const { return _canClear; }

    void refresh();

Q_SIGNALS:
    void changed();

private:
    QPointer<DocumentationViewmodel> _viewmodel;
    QMetaObject::Connection _subscription;
    qint64 _revision = 0;
    DocOverviewCounts _counts;
    bool _canClear = false;
};
