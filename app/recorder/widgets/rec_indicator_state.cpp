/*
 * Turns the recorder's state and figures into the look and texts of the pill. Both recorder
 * signals lead to `_onChanged`, which asks the gate for a refresh; `_refresh` then reads the
 * figures with `figuresOf`, lets `describe` turn them into a `Shown`, and signals a change only if
 * that differs from the one held. `describe` uses nothing but the figures it is given, so
 * `showFigures` can feed it made-up ones. After `dispose` no recorder is held and the last `Shown`
 * stays.
 */
#include "app/recorder/widgets/rec_indicator_state.h"

#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QRegularExpression>

RecIndicatorState::RecIndicatorState(QObject* parent)
    : RecIndicatorState(ServiceRegistry::instance().find<RecorderService>(), parent) {}

RecIndicatorState::RecIndicatorState(RecorderService* recorder, QObject* parent) : QObject(parent), _recorder(recorder) {
    if (_recorder) {
        _changedConnection = connect(_recorder, &RecorderService::changedEvent, this, &RecIndicatorState::_onChanged);
        _statsConnection = connect(_recorder, &RecorderService::statsEvent, this, &RecIndicatorState::_onChanged);
        // Filled directly, without the gate or a signal, so the first read of the properties
        // already has the recorder's present state.
        _shown = describe(figuresOf(*_recorder));
    }
}

RecIndicatorState::~RecIndicatorState() { dispose(); }

// The destructor calls this again after an explicit call, which works because disconnecting a
// connection that is already cut does nothing. Clearing the recorder makes `_onChanged` and
// `_refresh` return early.
void RecIndicatorState::dispose() {
    disconnect(_changedConnection);
    disconnect(_statsConnection);
    _gate.cancel();
    _recorder = nullptr;
}

RecIndicatorState::Figures RecIndicatorState::figuresOf(const RecorderService& recorder) {
    Figures figures;
    figures.state = recorder.state();
    figures.stateBeforeLoss = recorder.stateBeforeLoss();
    figures.flightRecorder = recorder.isFlightRecorder();
    figures.flightSavePending = recorder.flightSavePending();
    figures.storedMessages = recorder.storedMessages();
    figures.storedBytes = recorder.storedBytes();
    figures.reconnectAttempt = recorder.reconnectAttempt();
    // The times are read only while recording; in other states they stay zero, and `describe` does
    // not use them there. The window keeps its default of 600 seconds when the configuration has
    // no flight options.
    if (figures.state == RecorderState::recording) {
        if (figures.flightRecorder) {
            figures.flightSpan = recorder.flightSpan();
            const auto& config = recorder.config();
            if (config && config->flight) figures.windowSeconds = config->flight->windowSeconds;
        } else {
            figures.elapsed = recorder.elapsed();
        }
    }
    return figures;
}

RecIndicatorState::Shown RecIndicatorState::describe(const Figures& figures) {
    const auto& tr = VlmTranslator::instance();
    switch (figures.state) {
        // The pill disappears as soon as stopping begins, not when it ends.
        case RecorderState::idle:
        case RecorderState::stopping:
            return {};
        case RecorderState::connecting: {
            const QString text = tr.tr(QStringLiteral("recindicator.connecting.label"));
            return {Look::outlined, text, text};
        }
        case RecorderState::waiting: {
            const QStringList count{RecorderFormat::count(figures.storedMessages)};
            return {Look::outlined, tr.tr(QStringLiteral("recindicator.waiting.label"), count),
                    tr.tr(QStringLiteral("recindicator.waiting.brief"))};
        }
        case RecorderState::recording:
            // A flight recording shows the span it holds against its window instead of an elapsed
            // time; a pending save changes the texts but not the look.
            if (figures.flightRecorder) {
                const QString span = RecorderFormat::duration(figures.flightSpan);
                return {Look::filled,
                        tr.tr(figures.flightSavePending ? QStringLiteral("recindicator.flightsaving.label")
                                                        : QStringLiteral("recindicator.flight.label"),
                              QStringList{span, RecorderFormat::duration(std::chrono::seconds(figures.windowSeconds)),
                                          RecorderFormat::bytes(figures.storedBytes)}),
                        tr.tr(figures.flightSavePending ? QStringLiteral("recindicator.flightsaving.brief")
                                                        : QStringLiteral("recindicator.flight.brief"),
                              QStringList{span})};
            }
            // The message count is passed twice: as a number to choose the plural form, and as
            // formatted text to appear in it.
            return {Look::filled,
                    tr.plural(QStringLiteral("recindicator.recording.label"), double(figures.storedMessages),
                              QStringList{RecorderFormat::clock(figures.elapsed), RecorderFormat::count(figures.storedMessages),
                                          RecorderFormat::bytes(figures.storedBytes)}),
                    tr.tr(QStringLiteral("recindicator.recording.brief"), QStringList{RecorderFormat::clock(figures.elapsed)})};
        case RecorderState::reconnecting: {
            const QStringList attempt{QString::number(figures.reconnectAttempt)};
            // A connection lost while still waiting keeps the outlined look, as no recording was
            // interrupted; a loss from another state gives the lost look.
            return {figures.stateBeforeLoss == RecorderState::waiting ? Look::outlined : Look::lost,
                    tr.tr(QStringLiteral("recindicator.reconnecting.label"), attempt),
                    tr.tr(QStringLiteral("recindicator.reconnecting.brief"))};
        }
    }
    return {};
}

QString RecIndicatorState::lookName() const {
    switch (_shown.look) {
        case Look::none: return QStringLiteral("none");
        case Look::outlined: return QStringLiteral("outlined");
        case Look::filled: return QStringLiteral("filled");
        case Look::lost: return QStringLiteral("lost");
    }
    return QStringLiteral("none");
}

QString RecIndicatorState::styled(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // Escaping comes first so that the font tags added below stay markup. The entities it writes,
    // such as &amp;, contain no digits, so the search cannot cut one apart.
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size() + 64);
    qsizetype from = 0;
    // Each run of digits gets its own font tag and the text between is copied as it is: in "12:05"
    // the runs 12 and 05 are wrapped and the colon is not.
    for (auto it = digits.globalMatch(escaped); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(escaped).mid(from, match.capturedStart() - from);
        out += QStringLiteral("<font face=\"DejaVu Sans Mono\">") + match.captured() + QStringLiteral("</font>");
        from = match.capturedEnd();
    }
    // The rest after the last run; a text without digits is copied whole here, since `from` is
    // still 0.
    out += QStringView(escaped).mid(from);
    return out;
}

// Skips both the gate and the comparison, so listeners are told even when the same figures are
// shown again.
void RecIndicatorState::showFigures(const Figures& figures) {
    _shown = describe(figures);
    Q_EMIT changed();
}

void RecIndicatorState::_onChanged() {
    if (_recorder) _gate.request();
}

// Reads the figures when it runs, not when the signal came, so several reports before one refresh
// end in the latest values.
void RecIndicatorState::_refresh() {
    if (!_recorder) return;
    Shown next = describe(figuresOf(*_recorder));
    // Reports that leave the texts alike, such as those during connecting, cause no signal.
    if (next == _shown) return;
    _shown = std::move(next);
    Q_EMIT changed();
}
