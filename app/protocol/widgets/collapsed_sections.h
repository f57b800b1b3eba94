#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Which sections of an interpreted payload are collapsed, by section id:
// one set per topic viewer, so a section collapsed for one message stays
// collapsed for every message that has it. It notifies when one is toggled.
class CollapsedSections : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")

public:
    using VlmChangeNotifier::VlmChangeNotifier;

    bool isCollapsed(const QString& id) const { return _ids.contains(id); }
    void toggle(const QString& id);

private:
    QSet<QString> _ids;
};
