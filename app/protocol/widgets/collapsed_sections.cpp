/*
 * Flips one section between collapsed and open, then notifies the listeners.
 */
#include "collapsed_sections.h"

void CollapsedSections::toggle(const QString& id) {
    if (!_ids.remove(id)) _ids.insert(id);
    notifyListeners();
}
