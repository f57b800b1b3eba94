#pragma once

#include <QHash>
#include <QString>

// Names one edge node: its group and its own id. An immutable value.
class SparkplugEdgeNode {
public:
    SparkplugEdgeNode(QString groupId, QString edgeNodeId)
        : _groupId(std::move(groupId)), _edgeNodeId(std::move(edgeNodeId)) {}

    const QString& groupId() const { return _groupId; }
    const QString& edgeNodeId() const { return _edgeNodeId; }

    // By group id, then by edge node id, each by ordinal text comparison.
    int compareTo(const SparkplugEdgeNode& other) const {
        if (const int c = QString::compare(_groupId, other._groupId, Qt::CaseSensitive)) return c < 0 ? -1 : 1;
        const int c = QString::compare(_edgeNodeId, other._edgeNodeId, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    bool operator<(const SparkplugEdgeNode& other) const { return compareTo(other) < 0; }
    bool operator==(const SparkplugEdgeNode& other) const = default;

    // "<group id>/<edge node id>".
    QString toString() const { return _groupId + QLatin1Char('/') + _edgeNodeId; }

private:
    QString _groupId;
    QString _edgeNodeId;
};

inline size_t qHash(const SparkplugEdgeNode& node, size_t seed = 0) {
    return qHashMulti(seed, node.groupId(), node.edgeNodeId());
}
