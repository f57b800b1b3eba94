#pragma once

#include "app/mqtt/filter_issue.h"

#include <QString>
#include <QStringView>
#include <optional>

// How topic names meet topic filters, shared by the whole program so that one
// topic is judged the same way everywhere. Texts are split into levels at
// every "/"; levels compare as exact, case-sensitive texts. Every text is a
// valid input: an invalid filter goes through the same level rules.
//
// Two ways to match, side by side: `matches` judges as a broker does (a topic
// beginning with "$" is never matched by a filter whose first character is a
// wildcard, so "#" does not match "$SYS/x"); `subscriptionMatch` ranks a
// project's subscriptions for a topic's colour and makes no such exception
// ("#" matches "$SYS/x" there).
namespace MqttTopicFilters {

// True when `filter` matches `topic` ("a/#" also matches "a").
bool matches(QStringView topic, QStringView filter);

// True when `a` matches every topic that `b` matches.
bool covers(QStringView a, QStringView b);

// The first problem of a typed filter, or none when it is valid.
std::optional<FilterIssue> validateFilter(QStringView filter);

// The filter without a "$share/<group>/" prefix: "$share/g1/a/+" gives
// "a/+"; "$share/g1" stays as it is.
QString withoutSharePrefix(const QString& filter);

// How well `topic` matches a subscription's `filter` (a shared one by its
// filter): 2 exactly, 1 through "+", 0 through "#", -1 not at all.
int subscriptionMatch(const QString& topic, const QString& filter);

}  // namespace MqttTopicFilters
