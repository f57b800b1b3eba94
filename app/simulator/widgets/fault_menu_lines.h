#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

// One line of a fault menu: the fault's name, its label key, whether it is
// on (a switching fault) and whether it can be chosen now; the tooltip as a
// translation key with its arguments (empty key: no tooltip).
struct FaultMenuLine {
    QString fault;
    QString labelKey;
    bool checked = false;
    bool enabled = false;
    QString tooltipKey;
    QStringList tooltipArgs;

    bool operator==(const FaultMenuLine&) const = default;
};

// A captioned group of lines.
struct FaultMenuGroup {
    QString captionKey;
    std::vector<FaultMenuLine> lines;
};

// A column of groups; a fault menu shows two side by side.
using FaultMenuColumn = std::vector<FaultMenuGroup>;

namespace FaultMenuLines {

// [[{caption, lines: [{fault, label, checked, enabled, tooltip, tooltipArgs}]}]]
// for the menus' QML.
QVariantList toVariant(const std::vector<FaultMenuColumn>& columns);

// The line of `fault` among the columns, or nullptr.
const FaultMenuLine* find(const std::vector<FaultMenuColumn>& columns, const QString& fault);

}  // namespace FaultMenuLines
