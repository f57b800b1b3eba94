#pragma once

#include "app/common/utils/keyed_list_model.h"

#include "app/documentation/engine/doc_tree.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

class DocumentationViewmodel;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_viewmodel.h")

// One documented topic in a table of topics.
struct DocTopicRow {
    QString key;           // the topic's full path
    QString relativePath;  // the path below the table's entry
    QString title;
    QString format;        // the payload format's label
    QString interval;      // the interval kind's label, " · " and the nominal period when there is one
    QString status;        // the status label

    bool operator==(const DocTopicRow&) const = default;
};

// The documented topics at or below one entry of the documentation tree
// (the root, or the selected entry), depth first with children in name
// order; brought up to date by the fewest changes whenever the view model
// notifies, so that the table keeps its rows while the user types.
class DocTopicsTableModel : public KeyedListModel<DocTopicRow> {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DocumentationViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY viewmodelChanged)
    // False: the documentation root; true: the view model's selected entry.
    Q_PROPERTY(bool followsSelection READ followsSelection WRITE setFollowsSelection NOTIFY viewmodelChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The entry has child levels (documented or not).
    Q_PROPERTY(bool entryHasChildren READ entryHasChildren NOTIFY changed)
    // The longest text of the last three columns, to size them by.
    Q_PROPERTY(QString widestFormat READ widestFormat NOTIFY changed)
    Q_PROPERTY(QString widestInterval READ widestInterval NOTIFY changed)
    Q_PROPERTY(QString widestStatus READ widestStatus NOTIFY changed)

public:
    enum Role { PathRole = Qt::UserRole + 1, RelativePathRole, TitleRole, FormatRole, IntervalRole, StatusRole };

    explicit DocTopicsTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DocumentationViewmodel* viewmodel() const { return _viewmodel; }
    void setViewmodel(DocumentationViewmodel* viewmodel);
    bool followsSelection() const { return _followsSelection; }
    void setFollowsSelection(bool follows);
    int count() const { return rowCount(); }
    bool entryHasChildren() const { return _entryHasChildren; }
    const QString& widestFormat() const { return _widest[0]; }
    const QString& widestInterval() const { return _widest[1]; }
    const QString& widestStatus() const { return _widest[2]; }

    // The rows of the topics at or below `entry`.
    static std::vector<DocTopicRow> rowsOf(const DocTreeEntry& entry);
    // The row of one topic node, its path cut below `entryPath` ("" for the root).
    static DocTopicRow rowOf(const DocNode& node, const QString& entryPath);

    // Selects the topic in the view model.
    Q_INVOKABLE void select(const QString& path);
    // The rows read anew from the view model.
    void refresh();

Q_SIGNALS:
    void viewmodelChanged();
    void changed();

private:
    QPointer<DocumentationViewmodel> _viewmodel;
    QMetaObject::Connection _subscription;
    bool _followsSelection = false;
    bool _entryHasChildren = false;
    // What the rows were made from; a notice that changed neither is skipped.
    bool _made = false;
    const DocTreeEntry* _madeFrom = nullptr;
    quint64 _madeAtRevision = 0;
    QString _widest[3];
};
