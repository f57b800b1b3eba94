/*
 * Keeps the expansion state as one default plus a hash of entries per path, and raises the version
 * before it notifies. Setting the whole tree replaces the default and drops the entries; a single
 * node or a branch writes entries. A branch is read from the source's nodes at that moment, so
 * levels that arrive below it later follow the default.
 */
#include "app/message_viewer/widgets/topic_tree_expansion.h"

#include "app/messages/message_source.h"

#include <functional>

TopicTreeExpansion::TopicTreeExpansion(MessageSource& source, QObject* parent)
    : VlmChangeNotifier(parent), _source(source) {}

bool TopicTreeExpansion::isTreeNodeExpanded(const QString& path) const {
    // The tree asks for every row it shows: no key is built while nothing
    // overrides the default.
    if (_overrides.isEmpty()) return _expandedByDefault;
    return _overrides.value(treeKeyOf(path), _expandedByDefault);
}

void TopicTreeExpansion::setTreeNodeExpanded(const QString& path, bool expanded) {
    // Stored even when it equals the default, so hasTreeOverrides() then holds too.
    _overrides.insert(treeKeyOf(path), expanded);
    ++_version;
    notifyListeners();
}

void TopicTreeExpansion::collapseAll() { _setAll(false); }

void TopicTreeExpansion::expandAll() { _setAll(true); }

void TopicTreeExpansion::_setAll(bool expanded) {
    _expandedByDefault = expanded;
    _overrides.clear();
    ++_version;
    notifyListeners();
}

void TopicTreeExpansion::expandBranch(const QString& path) { _setBranch(path, true); }

void TopicTreeExpansion::collapseBranch(const QString& path) { _setBranch(path, false); }

void TopicTreeExpansion::_setBranch(const QString& path, bool expanded) {
    const MessageNode* top = _source.messageBuffer().findNode(path);
    if (!top) return;
    // Depth first, parents before children; paths are built on the way down.
    std::function<void(const MessageNode&, const QString&)> visit = [&](const MessageNode& node, const QString& full) {
        _overrides.insert(treeKeyOf(full), expanded);
        for (const auto& child : node.children()) visit(*child, full + QLatin1Char('/') + child->name());
    };
    visit(*top, top->fullTopic());
    // Once for the whole branch, so that listeners see it finished.
    ++_version;
    notifyListeners();
}
