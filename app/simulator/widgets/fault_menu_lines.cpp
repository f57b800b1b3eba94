/*
 * Converts the nested columns, groups and lines of a fault menu into variant lists and maps for
 * QML, and looks up a single line by its fault name.
 */
#include "app/simulator/widgets/fault_menu_lines.h"

#include <QVariantMap>

namespace FaultMenuLines {

QVariantList toVariant(const std::vector<FaultMenuColumn>& columns) {
    QVariantList out;
    for (const FaultMenuColumn& column : columns) {
        QVariantList groups;
        for (const FaultMenuGroup& group : column) {
            QVariantList lines;
            for (const FaultMenuLine& line : group.lines) {
                lines << QVariantMap{{QStringLiteral("fault"), line.fault},
                                     {QStringLiteral("label"), line.labelKey},
                                     {QStringLiteral("checked"), line.checked},
                                     {QStringLiteral("enabled"), line.enabled},
                                     {QStringLiteral("tooltip"), line.tooltipKey},
                                     {QStringLiteral("tooltipArgs"), line.tooltipArgs}};
            }
            groups << QVariantMap{{QStringLiteral("caption"), group.captionKey}, {QStringLiteral("lines"), lines}};
        }
        // The explicit QVariant keeps each column as one nested element; streaming the list itself
        // would append its groups one by one and lose the columns.
        out << QVariant(groups);
    }
    return out;
}

// The first match in column, group and line order wins. The pointer refers into `columns`, so it
// is valid only while that vector lives unchanged.
const FaultMenuLine* find(const std::vector<FaultMenuColumn>& columns, const QString& fault) {
    for (const FaultMenuColumn& column : columns)
        for (const FaultMenuGroup& group : column)
            for (const FaultMenuLine& line : group.lines)
                if (line.fault == fault) return &line;
    return nullptr;
}

}  // namespace FaultMenuLines
