/*
 * Turns the interpretation of the selected message into QVariant lists and maps for QML and works
 * out the state of the rebirth action that goes with it. The view model's notifications and the
 * live view's rebirth signal both lead to refresh(), which throws the old content away, builds the
 * new one and then emits contentChanged. The collapse state is not kept here: refresh() asks the
 * view model for it, and toggle() passes a section id back to it.
 */
#include "interpreted_payload_presenter.h"

#include "app/protocol/sparkplug/sparkplug_commands.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"

#include <QStringList>

InterpretedPayloadPresenter::InterpretedPayloadPresenter(QObject* parent) : QObject(parent) {}

InterpretedPayloadPresenter::~InterpretedPayloadPresenter() = default;

void InterpretedPayloadPresenter::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    _viewModel = viewModel;
    _listener.listen(viewModel, this, &InterpretedPayloadPresenter::refresh);
    // The old connection hangs on the previous view model's live view, so without this its signal
    // would go on calling refresh() here.
    disconnect(_rebirths);
    if (_viewModel) {
        // A node's rebirth request is the Sparkplug live view's news.
        _rebirths = connect(&_viewModel->sparkplugView(), &SparkplugLiveView::rebirthRequestsChanged, this,
                            &InterpretedPayloadPresenter::refresh);
    }
    Q_EMIT viewModelChanged();
    // Runs for a null view model too, which is how the content of the previous one gets emptied.
    refresh();
}

// Gives one map per section, in the interpretation's order. The collapse state comes in through a
// callback, so the conversion needs no view model and can be static.
QVariantList InterpretedPayloadPresenter::sectionsOf(const Interpretation& interpretation,
                                                     const std::function<bool(const QString&)>& isCollapsed) {
    QVariantList out;
    for (const AnyInterpretedSection& any : interpretation.sections) {
        const InterpretedSection& heading = sectionHeading(any);
        QVariantMap map{{QStringLiteral("id"), heading.id},
                        {QStringLiteral("title"), heading.title},
                        {QStringLiteral("collapsed"), isCollapsed(heading.id)}};
        // The section is a variant, so at most one of these branches matches, and that branch sets
        // "kind" and the keys that belong to it.
        if (const auto* values = std::get_if<KeyValueSection>(&any)) {
            map[QStringLiteral("kind")] = QStringLiteral("values");
            QVariantList list;
            for (const InterpretedValue& v : values->values) {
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
                // Runs over the columns, not the cells: with three columns, a row of two cells
                // gets an empty third one and a row of five loses its last two.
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
    // Everything is cleared first, so with no view model, no selection or no interpretation the
    // view shows nothing instead of the previous message's content.
    _sections.clear();
    _node.reset();
    _requestedTime.clear();
    _canRequest = false;
    MessageViewerViewmodel* vm = _viewModel;
    if (vm && !vm->disposed() && vm->selectedMessage()) {
        const auto message = vm->selectedMessage();
        if (const auto interpretation = vm->decoding().interpret(message)) {
            _sections = sectionsOf(*interpretation, [vm](const QString& id) { return vm->isSectionCollapsed(id); });
            // The rebirth action: only on a Sparkplug node or device topic of a live source.
            if (vm->isLive()) _node = SparkplugCommands::edgeNodeOf(message->topic);
            // Without a node the action is not offered, and the time and the enabled state keep
            // their cleared values.
            if (_node) {
                if (const auto at = vm->sparkplugView().rebirthRequestedAt(*_node)) _requestedTime = SparkplugViewerPresenter::hms(*at);
                _canRequest = vm->canRequestRebirth();
            }
        }
    }
    // All content properties share this signal, so it goes out only after the last of them is set.
    Q_EMIT contentChanged();
}

void InterpretedPayloadPresenter::toggle(const QString& sectionId) {
    if (_viewModel) _viewModel->toggleSection(sectionId);
}
