/*
 * Turns a recording's header, footer and size into ready heading texts, joining the parts of each
 * line with a middle dot.
 */
#include "app/recorder/widgets/recording_head.h"

#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QStringList>

namespace {
const QString kSeparator = QStringLiteral(" · ");
}

RecordingHead RecordingHead::of(const RecordingInfo& info) {
    const auto& header = info.header;
    const auto& footer = info.footer;
    RecordingHead head;
    head.title = footer.name;
    head.facts = QStringList{
        RecorderFormat::date(header.startedAt),
        RecorderFormat::duration(std::chrono::microseconds(footer.durationMicros)),
        VlmTranslator::instance().plural(QStringLiteral("recorder.messages.label"), double(footer.summary.messages),
                                         QStringList{RecorderFormat::count(footer.summary.messages)}),
        RecorderFormat::bytes(info.size),
    }.join(kSeparator);
    // Any protocol other than v5 is shown as MQTT 3.1.1. The project is added only when set, so no
    // separator trails without one.
    QStringList source{header.broker,
                       header.protocol == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1"),
                       header.clientId};
    if (header.projectName) source.append(*header.projectName);
    head.source = source.join(kSeparator);
    head.filters = header.filters;
    return head;
}
