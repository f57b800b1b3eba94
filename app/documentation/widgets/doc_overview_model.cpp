/*
 * Turns the documentation held by a view model into a few numbers for the overview page. Each
 * notice of the view model runs refresh(), which counts again from scratch and signals only when a
 * count, the revision or canClear differs from the values held.
 */
#include "app/documentation/widgets/doc_overview_model.h"

#include "app/model/documentation/topic_documentation.h"
#include "app/documentation/widgets/documentation_viewmodel.h"

DocOverviewCounts DocOverviewCounts::of(const TopicDocumentation* documentation) {
    DocOverviewCounts counts;
    if (!documentation) return counts;
    for (const DocNodePtr& node : documentation->nodes) {
        // A namespace node has no topic and adds to no count, though it still makes canClear true.
        if (!node->topic) continue;
        ++counts.topics;
        if (!node->parameters.empty()) ++counts.templates;
        if (node->description.trimmed().isEmpty()) ++counts.undocumented;
        if (node->status == DocStatus::deprecated) ++counts.deprecated;
    }
    return counts;
}

DocOverviewModel::DocOverviewModel(QObject* parent) : QObject(parent) {}

void DocOverviewModel::setViewmodel(DocumentationViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    if (_subscription) disconnect(_subscription);
    _viewmodel = viewmodel;
    if (_viewmodel) _subscription = connect(_viewmodel, &VlmChangeNotifier::changed, this, &DocOverviewModel::refresh);
    refresh();
    // The viewmodel property shares this signal, and refresh() stays silent when the numbers
    // happen to be equal.
    Q_EMIT changed();
}

void DocOverviewModel::refresh() {
    // A missing or disposed view model reads as no documentation: zero counts, revision 0, nothing
    // to clear.
    const TopicDocumentation* documentation = _viewmodel && !_viewmodel->disposed() ? _viewmodel->documentation() : nullptr;
    const DocOverviewCounts counts = DocOverviewCounts::of(documentation);
    const qint64 revision = documentation ? documentation->revision : 0;
    const bool canClear = documentation && !documentation->nodes.empty();
    if (counts == _counts && revision == _revision && canClear == _canClear) return;
    _counts = counts;
    _revision = revision;
    _canClear = canClear;
    Q_EMIT changed();
}
