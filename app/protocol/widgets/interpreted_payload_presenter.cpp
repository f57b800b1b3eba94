/*
 * Turns the chosen message into sections of plain maps and lists for the screen, and works out
 * whether a Sparkplug rebirth request can be offered beside them. The message, the decoding, the
 * Sparkplug view and the collapsed sections are set independently and in any order; each setter
 * ignores an unchanged value, signals its own change and ends in `refresh`. Notifications from the
 * three sources lead there too. `refresh` builds the whole content in local values and publishes
 * it when it differs from what was last shown.
 */
#include "interpreted_payload_presenter.h"

#include "app/protocol/sparkplug/sparkplug_commands.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"

#include <QStringList>

InterpretedPayloadPresenter::InterpretedPayloadPresenter(QObject* parent) : QObject(parent) {}

InterpretedPayloadPresenter::~InterpretedPayloadPresenter() = default;

void InterpretedPayloadPresenter::setMessage(const QVariant& message) {
    // A variant that can't be converted counts as no message, and `refresh` then empties the
    // content.
    auto next = message.canConvert<ReceivedMqttMessagePtr>() ? message.value<ReceivedMqttMessagePtr>() : nullptr;
    if (next == _message) return;
    _message = std::move(next);
    // This goes out before the content is rebuilt, so a handler still reads the previous message's
    // sections here; `contentChanged` follows if they differ.
    Q_EMIT messageChanged();
    refresh();
}

void InterpretedPayloadPresenter::setDecoding(MessageDecoding* decoding) {
    if (_decoding == decoding) return;
    _decoding = decoding;
    // A topic read another way reads its messages again.
    _decodingListener.listen(decoding, this, &InterpretedPayloadPresenter::refresh);
    Q_EMIT sourcesChanged();
    refresh();
}

void InterpretedPayloadPresenter::setSparkplugView(SparkplugLiveView* view) {
    if (_sparkplugView == view) return;
    _sparkplugView = view;
    // The traffic, the connection and a node's rebirth request are the
    // Sparkplug live view's news.
    _sparkplugListener.listen(view, this, &InterpretedPayloadPresenter::refresh);
    Q_EMIT sourcesChanged();
    refresh();
}

void InterpretedPayloadPresenter::setCollapsedSections(CollapsedSections* sections) {
    if (_collapsedSections == sections) return;
    _collapsedSections = sections;
    _sectionsListener.listen(sections, this, &InterpretedPayloadPresenter::refresh);
    Q_EMIT sourcesChanged();
    refresh();
}

// Each map carries the id, title and collapsed state, plus a "kind" that tells the screen which
// further keys to read: "values", "columns" with "rows", or "json". A collapsed section still gets
// its full contents, and the order is that of the interpretation.
QVariantList InterpretedPayloadPresenter::sectionsOf(const Interpretation& interpretation,
                                                     const std::function<bool(const QString&)>& isCollapsed) {
    QVariantList out;
    for (const AnyInterpretedSection& any : interpretation.sections) {
        const InterpretedSection& heading = sectionHeading(any);
        QVariantMap map{{QStringLiteral("id"), heading.id},
                        {QStringLiteral("title"), heading.title},
                        {QStringLiteral("collapsed"), isCollapsed(heading.id)}};
        if (const auto* values = std::get_if<KeyValueSection>(&any)) {
            map[QStringLiteral("kind")] = QStringLiteral("values");
            QVariantList list;
            for (const InterpretedValue& v : values->values) {
                // A value without an action gets an empty string, so the key is present in each
                // entry.
                list << QVariantMap{{QStringLiteral("label"), v.label},
                                    {QStringLiteral("value"), v.value},
                                    {QStringLiteral("level"), int(v.level)},
                                    {QStringLiteral("action"), v.action.value_or(QString())}};
            }
            map[QStringLiteral("values")] = list;
        } else if (const auto* table = std::get_if<TableSection>(&any)) {
            map[QStringLiteral("kind")] = QStringLiteral("table");
            QStringList columns;
            for (const QString& c : table->columns) columns << c;
            map[QStringLiteral("columns")] = columns;
            QVariantList rows;
            for (const InterpretedRow& r : table->rows) {
                QStringList cells;
                // Cells follow the column count, not the row's own length: with 4 columns, a row
                // of 2 cells gets 2 empty ones, and a row of 6 loses its last 2.
                for (std::size_t i = 0; i < table->columns.size(); ++i)
                    cells << (i < r.cells.size() ? r.cells[i] : QString());
                rows << QVariantMap{{QStringLiteral("cells"), cells},
                                    {QStringLiteral("level"), int(r.level)},
                                    {QStringLiteral("muted"), r.muted}};
            }
            map[QStringLiteral("rows")] = rows;
        } else if (const auto* raw = std::get_if<RawSection>(&any)) {
            map[QStringLiteral("kind")] = QStringLiteral("raw");
            map[QStringLiteral("json")] = QString::fromStdString(raw->data.dump(2));
        }
        out << map;
    }
    return out;
}

void InterpretedPayloadPresenter::refresh() {
    QVariantList sections;
    std::optional<SparkplugEdgeNode> node;
    QString requestedTime;
    bool canRequest = false;
    // If the message or the decoding is absent, or nothing can be interpreted, the local values
    // stay empty and the comparison at the end clears what was shown.
    if (_message && _decoding && !_decoding->disposed()) {
        if (const auto interpretation = _decoding->interpret(_message)) {
            const CollapsedSections* collapsed = _collapsedSections;
            // The lambda can hold a plain pointer because `sectionsOf` calls it before returning
            // and doesn't keep it. Without a store of collapsed sections, each section counts as
            // open.
            sections = sectionsOf(*interpretation, [collapsed](const QString& id) {
                return collapsed && collapsed->isCollapsed(id);
            });
            // The rebirth action: only on a Sparkplug node or device topic of a live source.
            SparkplugLiveView* sparkplug = _sparkplugView;
            if (sparkplug && !sparkplug->disposed() && sparkplug->isLive())
                node = SparkplugCommands::edgeNodeOf(_message->topic);
            // A set `node` implies that `sparkplug` isn't null, since it is assigned only under
            // that check. The time stays empty when no request is known for the node.
            if (node) {
                if (const auto at = sparkplug->rebirthRequestedAt(*node)) requestedTime = SparkplugViewerPresenter::hms(*at);
                canRequest = sparkplug->canRequestRebirth();
            }
        }
    }
    // The sources notify more often than what is drawn here changes: the
    // view builds its sections again only when they did.
    if (sections == _sections && node == _node && requestedTime == _requestedTime && canRequest == _canRequest) return;
    // All four values are stored before the signal, so a handler never sees new sections beside an
    // old node or request time.
    _sections = std::move(sections);
    _node = std::move(node);
    _requestedTime = std::move(requestedTime);
    _canRequest = canRequest;
    Q_EMIT contentChanged();
}

void InterpretedPayloadPresenter::toggle(const QString& sectionId) {
    // The state belongs to the shared store, so nothing is changed here; the sections are rebuilt
    // when the store's notification arrives through `_sectionsListener`. Without a store the call
    // does nothing.
    if (_collapsedSections) _collapsedSections->toggle(sectionId);
}
