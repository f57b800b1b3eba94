/*
 * Prepares the record dialog's starting values from the names already in the library, the last
 * configuration and the project's subscriptions. The asynchronous `initialConfig` only collects
 * the names and leaves the rest to the overload that takes them.
 */
#include "app/recorder/widgets/record_setup.h"

#include "app/recorder/storage/recording_library.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QSet>

QCoro::Task<RecorderConfig> RecordSetup::initialConfig(RecordingLibrary& library, std::optional<RecorderConfig> last) {
    const QList<RecordingInfo> recordings = co_await library.list();
    QStringList names;
    names.reserve(recordings.size());
    for (const auto& info : recordings) names.append(info.footer.name);
    co_return initialConfig(names, last);
}

RecorderConfig RecordSetup::initialConfig(const QStringList& takenNames, const std::optional<RecorderConfig>& last) {
    QSet<QString> taken;
    for (const auto& name : takenNames) taken.insert(name.toLower());
    QString name;
    // Ends because each n gives another name, so the translated text has to contain the number.
    // With the names for 1 and 2 taken, it stops at 3.
    for (int n = 1;; ++n) {
        name = VlmTranslator::instance().tr(QStringLiteral("recorder.defaultname"), QStringList{QString::number(n)});
        if (!taken.contains(name.toLower())) break;
    }
    RecorderConfig config;
    if (last) config = last->copy();
    // Name and filters are set after the copy, so that they replace the last configuration's.
    config.name = name;
    RecorderFilter filter;
    filter.filter = QString();
    filter.exclude = false;
    filter.qos = MqttQos::exactlyOnce;
    config.filters = {filter};
    return config;
}

QString RecordSetup::withoutShare(const QString& filter) {
    static const QString prefix = QStringLiteral("$share/");
    if (!filter.startsWith(prefix)) return filter;
    // For "$share/g/a/b" the search starts at index 7, finds the slash at 8 and keeps the text
    // from 9 on, "a/b".
    const qsizetype slash = filter.indexOf(QLatin1Char('/'), prefix.size());
    return slash < 0 ? filter : filter.mid(slash + 1);
}

QStringList RecordSetup::filterSuggestions(const std::vector<TopicSubscription>& subscriptions,
                                           const std::optional<RecorderConfig>& last) {
    QStringList out;
    QSet<QString> seen;
    // The set finds repeats while the list keeps the order; the comparison respects letter case,
    // as MQTT topics do.
    auto add = [&](const QString& text) {
        if (seen.contains(text)) return;
        seen.insert(text);
        out.append(text);
    };
    for (const auto& subscription : subscriptions) add(withoutShare(subscription.topic));
    if (last) {
        for (const auto& filter : last->filters) {
            if (!filter.exclude && !filter.filter.isEmpty()) add(filter.filter);
        }
    }
    return out;
}
