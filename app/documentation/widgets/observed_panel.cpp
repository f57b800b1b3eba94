/*
 * Turns the observed facts of one topic into display texts, keeps them for a QML panel and draws
 * the spread of the message intervals. The panel model subscribes to a view model; a change there
 * runs _refresh, which takes the selected node's facts, formats them, hands the chips their texts
 * and then emits changed. setFacts gives facts directly instead and ends the following of the
 * selection. The strip knows nothing of the panel model and draws from its own properties.
 */
#include "app/documentation/widgets/observed_panel.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/documentation/widgets/observed_chip_model.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

QString tr(const QString& key, const QStringList& args = {}) { return VlmTranslator::instance().tr(key, args); }

QVariantMap tile(const char* label, const QString& value, const QString& second = {}) {
    return QVariantMap{{"label", QString::fromLatin1(label)}, {"value", value}, {"second", second}};
}

QString localText(const DateTime& t, const char* format) {
    return t.toLocal().toQDateTime().toString(QString::fromLatin1(format));
}

constexpr int kPayloadLines = 10;

}  // namespace

QString ObservedFacts::rate(double rate) {
    return rate < 10 ? QString::number(rate, 'f', 2) : QString::number(rate, 'f', 0);
}

ObservedFacts ObservedFacts::of(const ObservedTopic& o) {
    ObservedFacts f;
    QString label;
    switch (o.source) {
        case DiscoverySource::live:
            label = tr("docobserved.source.live");
            break;
        case DiscoverySource::recording:
            label = tr("docobserved.source.recording", {o.sourceName.value_or(QString())});
            break;
        case DiscoverySource::buffer:
            label = tr("docobserved.source.buffer");
            break;
    }
    const qint64 spanMs = o.to.microsecondsSince(o.from) / 1000;
    f.sourceLine = label + QStringLiteral(" · ") + localText(o.from, "dd.MM.yyyy HH:mm") + QStringLiteral(" · ") +
                   DocFormat::duration(spanMs);

    const ObservedInterval& iv = o.interval;
    f.tiles.append(tile("docobserved.messages.label", DocFormat::count(o.messages)));
    f.tiles.append(tile("docobserved.instances.label", DocFormat::count(o.instanceCount)));
    f.tiles.append(tile("docobserved.rate.label", tr("docobserved.rate.value", {rate(iv.rate)})));
    f.tiles.append(tile(
        "docobserved.interval.label", iv.medianMs ? DocFormat::duration(iv.medianMs) : QStringLiteral("–"),
        iv.p10Ms ? DocFormat::duration(iv.p10Ms) + QStringLiteral(" – ") + DocFormat::duration(iv.p90Ms) : QString()));
    f.tiles.append(
        tile("docobserved.size.label",
             QString::number(o.sizeMin) + QStringLiteral(" – ") + QString::number(o.sizeMax) + QStringLiteral(" B"),
             QStringLiteral("Ø ") + QString::number(qint64(std::llround(o.sizeAverage))) + QStringLiteral(" B")));
    const auto qos = o.mainQos();
    QString qosShare;
    if (qos) {
        qint64 count = 0;
        for (const auto& [level, n] : o.qosCounts) {
            if (level == *qos) count = n;
        }
        qosShare = QString::number(share(count, o.messages)) + QStringLiteral(" %");
    }
    f.tiles.append(tile("doceditor.qos.label", qos ? QString::number(*qos) : QStringLiteral("–"), qosShare));
    f.tiles.append(tile("doceditor.retain.label", DocFormat::observedRetain(o)));
    f.tiles.append(tile("doceditor.format.label", DocFormat::format(o.mainFormat()), DocFormat::interval(iv.kind)));
    // The range is a ninth tile, added only when a numeric minimum is there, so the number of
    // tiles varies.
    if (o.numericMin) {
        f.tiles.append(tile("docobserved.range.label", DiscoveryMerger::numberText(o.numericMin) + QStringLiteral(" – ") +
                                                           DiscoveryMerger::numberText(o.numericMax)));
    }

    f.hasSpread = iv.medianMs.has_value();
    if (f.hasSpread) {
        f.minText = DocFormat::duration(iv.minMs);
        f.maxText = DocFormat::duration(iv.maxMs);
    }
    for (const auto& [name, values] : o.parameterValues)
        f.parameters.append(QVariantMap{{"name", name}, {"values", values}});
    for (const auto& [name, count] : o.userPropertyKeys) {
        f.userProperties.append(name + QLatin1Char(' ') + QString::number(share(count, o.messages)) +
                                QStringLiteral(" %"));
    }
    if (o.lastPayload) {
        f.hasLastPayload = true;
        // Longer payloads are cut without a mark: of 25 lines the first 10 stay. The line with
        // topic and time stays empty when no time is known, though the payload is still set.
        const QStringList lines = o.lastPayload->split(QLatin1Char('\n'));
        f.lastPayload = lines.mid(0, kPayloadLines).join(QLatin1Char('\n'));
        if (o.lastPayloadAt) {
            f.lastPayloadLine =
                o.lastTopic.value_or(QString()) + QStringLiteral(" · ") + localText(*o.lastPayloadAt, "HH:mm:ss");
        }
    }
    return f;
}

ObservedPanelModel::ObservedPanelModel(QObject* parent)
    : QObject(parent), _userPropertyChips(new ObservedChipModel(this)) {}

DocumentationViewmodel* ObservedPanelModel::viewmodel() const { return _viewmodel; }

// Makes the missing models up to the index, so index 2 on an empty list makes three. None is
// removed again: a model handed to QML stays the same object as long as its parent, the panel
// model, lives.
ObservedChipModel* ObservedPanelModel::parameterChips(int index) {
    if (index < 0) return nullptr;
    while (int(_parameterChips.size()) <= index) _parameterChips.push_back(new ObservedChipModel(this));
    return _parameterChips[std::size_t(index)];
}

// Runs over the longer of the two lists, parameters and models. After a change from three
// parameters to one, models 1 and 2 get an empty list and so lose their rows, but stay for reuse.
void ObservedPanelModel::_updateChips() {
    QStringList names;
    for (std::size_t i = 0; i < std::size_t(_facts.parameters.size()) || i < _parameterChips.size(); ++i) {
        const QVariantMap parameter = i < std::size_t(_facts.parameters.size()) ? _facts.parameters.at(qsizetype(i)).toMap() : QVariantMap();
        if (i < std::size_t(_facts.parameters.size())) names << parameter.value(QStringLiteral("name")).toString();
        parameterChips(int(i))->setTexts(parameter.value(QStringLiteral("values")).toStringList());
    }
    _parameterNames = names;
    _userPropertyChips->setTexts(_facts.userProperties);
}

void ObservedPanelModel::setViewmodel(DocumentationViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    disconnect(_subscription);
    _viewmodel = viewmodel;
    if (_viewmodel)
        _subscription = connect(_viewmodel, &VlmChangeNotifier::changed, this, &ObservedPanelModel::_refresh);
    Q_EMIT viewmodelChanged();
    _refresh();
}

void ObservedPanelModel::setFacts(const std::optional<ObservedTopic>& observed) {
    // Nothing sets this back, so from here on a view model's changes no longer replace the facts.
    _direct = true;
    _observed = observed;
    _facts = _observed ? ObservedFacts::of(*_observed) : ObservedFacts();
    _updateChips();
    Q_EMIT changed();
}

void ObservedPanelModel::_refresh() {
    if (_direct) {
        Q_EMIT changed();
        return;
    }
    std::optional<ObservedTopic> observed;
    if (_viewmodel && _viewmodel->isProjectOpen()) {
        const auto entry = _viewmodel->selectedEntry();
        if (entry && entry->node && entry->node->observed) observed = entry->node->observed;
    }
    // Equal facts skip the formatting and the chip update. The signal still goes out, as the
    // project or panel state behind shown may have changed.
    if (observed == _observed) {
        Q_EMIT changed();
        return;
    }
    _observed = std::move(observed);
    _facts = _observed ? ObservedFacts::of(*_observed) : ObservedFacts();
    _updateChips();
    Q_EMIT changed();
}

bool ObservedPanelModel::shown() const {
    return _observed.has_value() && (!_viewmodel || (_viewmodel->isProjectOpen() && _viewmodel->showObservedPanel()));
}

// The member pointer picks which interval value to read. No facts and a missing value both give
// -1, which the strip's scale maps to 0.
double ObservedPanelModel::_ms(std::optional<qint64> ObservedInterval::*field) const {
    if (!_observed) return -1;
    const auto& v = _observed->interval.*field;
    return v ? double(*v) : -1;
}

void ObservedPanelModel::close() {
    if (_viewmodel) _viewmodel->toggleObservedPanel();
}

ObservedIntervalStrip::ObservedIntervalStrip(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Matches the fixed geometry below: the median mark fills all 24 pixels, the band 4 to 20 and
    // the track 11 to 13, all centred on 12.
    setImplicitHeight(24);
    connect(this, &ObservedIntervalStrip::geometryValuesChanged, this, [this] { update(); });
}

// The factor 1.2 keeps the longest interval short of the right edge, and the floor of 2 keeps the
// divisor above zero. With a maximum of 1000 ms, 100 ms lands at ln 100 / ln 1200, about 0.65, and
// 1000 ms at about 0.97.
double ObservedIntervalStrip::scale(double ms, double maxMs) {
    if (ms < 1) return 0;
    const double m = std::max(maxMs < 0 ? 2.0 : maxMs, 2.0);
    return std::log(ms) / std::log(m * 1.2);
}

QRectF ObservedIntervalStrip::bandRect(double width, double p10, double p90, double maxMs) {
    const double from = scale(p10, maxMs);
    // At least 4 pixels wide, so that equal p10 and p90 still show a band. For a width of 200, 10
    // ms to 100 ms and a maximum of 1000 ms, the band starts near 65 and is about 65 wide.
    const double w = std::max(width * (scale(p90, maxMs) - from), 4.0);
    return QRectF(width * from, 4, w, 16);
}

QRectF ObservedIntervalStrip::medianRect(double width, double median, double maxMs) {
    return QRectF(width * scale(median, maxMs) - 1, 0, 2, 24);
}

void ObservedIntervalStrip::paint(QPainter* painter) {
    const double w = width();
    painter->fillRect(QRectF(0, 11, w, 2), _trackColor);
    // The half-transparent copy lets the track show through the band; the median goes last to lie
    // on top in full colour.
    QColor fill = _primaryColor;
    fill.setAlphaF(0.5);
    painter->fillRect(band(), fill);
    painter->fillRect(median(), _primaryColor);
}
