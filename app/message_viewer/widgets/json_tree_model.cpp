/*
 * Shows an ordered_json value as a tree of nodes that are built level by level, with the address
 * of a node as the internal pointer of its index. The nodes point into _value instead of copying
 * from it, so value and nodes are only ever replaced together, inside a model reset. Going down,
 * index() and rowCount() have childrenOf() make a node's children; going up, parent() reads the
 * parent and row stored in the node. hasChildren() answers from the JSON alone, without building
 * the level below.
 */
#include "app/message_viewer/widgets/json_tree_model.h"

#include "app/common/utils/compact_json.h"

JsonTreeModel::JsonTreeModel(QObject* parent) : QAbstractItemModel(parent), _root(std::make_unique<Node>()) {}

JsonTreeModel::~JsonTreeModel() = default;

void JsonTreeModel::setValue(ordered_json value) {
    beginResetModel();
    // The old nodes go before the value is overwritten, because they point into it.
    _root = std::make_unique<Node>();
    _value = std::move(value);
    _hasValue = true;
    // Points at the member, not at the parameter, which has been moved from by now.
    _root->value = &_value;
    endResetModel();
    Q_EMIT valueChanged();
}

void JsonTreeModel::clear() {
    beginResetModel();
    // The new root has no value, and that makes childrenOf() return no rows. A JSON null given to
    // setValue() is different: it shows as one row.
    _root = std::make_unique<Node>();
    _value = ordered_json();
    _hasValue = false;
    endResetModel();
    Q_EMIT valueChanged();
}

// An invalid index stands for the invisible root, as is usual in Qt's item models.
const JsonTreeModel::Node* JsonTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : _root.get();
}

// Builds one level on the first call and returns the same nodes afterwards. The nodes are held by
// unique_ptr, so their addresses, which the indexes carry, stay the same until the next reset.
const std::vector<std::unique_ptr<JsonTreeModel::Node>>& JsonTreeModel::childrenOf(const Node& node) const {
    if (node.built) return node.children;
    // Set before the value is looked at, so nodes that end up without children are not examined
    // again either.
    node.built = true;
    if (!node.value) return node.children;
    const ordered_json& value = *node.value;
    auto add = [&](const ordered_json* child, QString key) {
        auto made = std::make_unique<Node>();
        made->value = child;
        made->key = std::move(key);
        made->parent = const_cast<Node*>(&node);
        // The size before the push is the row of the new child: 0 for the first, 1 for the second.
        made->row = static_cast<int>(node.children.size());
        node.children.push_back(std::move(made));
    };
    if (value.is_object()) {
        node.children.reserve(value.size());
        // Takes the address of the member inside _value; it stays valid because the value is not
        // modified between resets.
        for (auto it = value.begin(); it != value.end(); ++it) add(&it.value(), QString::fromStdString(it.key()));
    } else if (value.is_array()) {
        node.children.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            add(&value[i], QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
    } else if (&node == _root.get()) {
        // A scalar payload: one row of its own.
        add(node.value, QString());
    }
    return node.children;
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const Node* node = nodeOf(parent);
    const auto& children = childrenOf(*node);
    // Asking for a row past the end gives an invalid index, not an error.
    if (row >= static_cast<int>(children.size())) return {};
    return createIndex(row, 0, children[std::size_t(row)].get());
}

QModelIndex JsonTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* node = static_cast<const Node*>(child.internalPointer());
    const Node* parent = node->parent;
    // Top-level rows hang on the root, which has no index of its own, so their parent is the
    // invalid index.
    if (!parent || parent == _root.get()) return {};
    return createIndex(parent->row, 0, const_cast<Node*>(parent));
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const Node* node = nodeOf(parent);
    // The scalar root row has no children of its own.
    if (parent.isValid() && node->value && !node->value->is_structured()) return 0;
    return static_cast<int>(childrenOf(*node).size());
}

int JsonTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return _hasValue;
    const Node* node = nodeOf(parent);
    // Lets a view learn whether a row can be expanded without making nodes for its children.
    return node->value && node->value->is_structured() && !node->value->empty();
}

QString JsonTreeModel::scalarText(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::string:
            return QString::fromStdString(CompactJson::quote(value.get_ref<const std::string&>()));
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
        case ordered_json::value_t::number_float:
            return QString::fromStdString(CompactJson::numberText(value));
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case ordered_json::value_t::null:
            return QStringLiteral("null");
        // Takes the types without a case of their own: objects, arrays and binary values.
        default:
            return QString::fromStdString(CompactJson::write(value));
    }
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeOf(index);
    if (!node->value) return {};
    const ordered_json& value = *node->value;
    switch (role) {
        case Qt::DisplayRole:
        case KeyRole:
            return node->key;
        case ValueRole:
            // The container's size stands in for its content: an object with three members reads
            // "{3}", an array of three "[3]".
            if (value.is_object()) return QStringLiteral("{%1}").arg(value.size());
            if (value.is_array()) return QStringLiteral("[%1]").arg(value.size());
            return scalarText(value);
        case KindRole:
            switch (value.type()) {
                case ordered_json::value_t::object: return QStringLiteral("object");
                case ordered_json::value_t::array: return QStringLiteral("array");
                case ordered_json::value_t::string: return QStringLiteral("string");
                case ordered_json::value_t::boolean: return QStringLiteral("boolean");
                case ordered_json::value_t::null: return QStringLiteral("null");
                // Named here because the default below answers "number", which is meant for the
                // three number types.
                case ordered_json::value_t::binary: return QStringLiteral("string");
                default: return QStringLiteral("number");
            }
        case IsContainerRole:
            return value.is_structured();
        default:
            return {};
    }
}

QHash<int, QByteArray> JsonTreeModel::roleNames() const {
    return {{Qt::DisplayRole, "display"},
            {KeyRole, "key"},
            {ValueRole, "valueText"},
            {KindRole, "kind"},
            {IsContainerRole, "isContainer"}};
}

// Walks with a stack of its own instead of recursion, so deep nesting does not use up the call
// stack. The value itself is not counted: {"a":1,"b":[2,3]} gives two members and then two
// elements, 4 in all.
int JsonTreeModel::countNodes(const ordered_json& value, int limit) {
    int count = 0;
    std::vector<const ordered_json*> pending{&value};
    while (!pending.empty() && count < limit) {
        const ordered_json* v = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        for (const auto& child : *v) {
            ++count;
            if (child.is_structured()) pending.push_back(&child);
        }
    }
    // The limit is checked between containers, not within one, so a flat array of 150000 elements
    // is counted in full and cut to the limit here.
    return std::min(count, limit);
}
