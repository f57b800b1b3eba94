#include "app/documentation/export/doc_export.h"

#include "app/mqtt/mqtt_settings.h"

#include <QSet>

std::vector<DocNodePtr> DocExport::nodesInScope(const TopicDocumentation& documentation,
                                                const std::optional<QString>& scope) {
    if (!scope) return documentation.nodes;
    std::vector<DocNodePtr> out;
    const QString below = *scope + u'/';
    for (const DocNodePtr& node : documentation.nodes) {
        if (node->path == *scope || node->path.startsWith(below)) out.push_back(node);
    }
    return out;
}

BrokerFacts DocExport::brokerOf(const MqttSettings& settings) {
    BrokerFacts facts;
    facts.host = settings.hostname + u':' + QString::number(settings.port);
    if (settings.useWebSockets) {
        facts.protocol = settings.useSsl ? QStringLiteral("wss") : QStringLiteral("ws");
    } else {
        facts.protocol = settings.useSsl ? QStringLiteral("mqtts") : QStringLiteral("mqtt");
    }
    facts.protocolVersion =
        settings.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("5") : QStringLiteral("3.1.1");
    return facts;
}

QString DocExport::_baseId(const QString& path) {
    QString id;
    id.reserve(path.size());
    bool inRun = false;
    for (const QChar c : path) {
        if (c == u'{' || c == u'}') continue;
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'.' || u == u'_' || u == u'-';
        if (kept) {
            id += c;
            inRun = false;
        } else if (!inRun) {
            id += u'_';
            inRun = true;
        }
    }
    qsizetype start = 0;
    qsizetype end = id.size();
    while (start < end && id[start] == u'_') ++start;
    while (end > start && id[end - 1] == u'_') --end;
    id = id.mid(start, end - start);
    return id.isEmpty() ? QStringLiteral("topic") : id;
}

QHash<const DocNode*, QString> DocExport::idsOf(const std::vector<DocNodePtr>& nodes) {
    QHash<const DocNode*, QString> ids;
    QSet<QString> given;
    // Per base id, the first number not tried yet: the ones before it are
    // taken for good, so many equal paths cost no more than one each.
    QHash<QString, int> nextNumber;
    for (const DocNodePtr& node : nodes) {
        const QString base = _baseId(node->path);
        QString id = base;
        if (given.contains(id)) {
            int n = nextNumber.value(base, 2);
            do {
                id = base + u'_' + QString::number(n++);
            } while (given.contains(id));
            nextNumber.insert(base, n);
        }
        given.insert(id);
        ids.insert(node.get(), id);
    }
    return ids;
}

std::string DocExport::jsonText(const ordered_json& value) {
    return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}
