/*
 * Builds the translated texts and value maps for the review: the two lines of a list row, the
 * summary of a whole result and the detail of the selected item. Row and detail texts depend on
 * which kind of item the variant holds: new, changed or a documented node. detailOf picks the
 * builder for the selection and names the choice in the map's kind entry; the other keys depend on
 * it, so a reader has to look at kind first.
 */
#include "app/documentation/widgets/review_texts.h"

#include "app/documentation/doc_format.h"

#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace {

QString _reviewTr(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }
QString _reviewPlural(const char* key, qint64 count) {
    return VlmTranslator::instance().plural(QString::fromLatin1(key), double(count));
}

}  // namespace

// A changed item without a node gives an empty title. The last line takes whatever is left as a
// DocNode pointer; std::get throws otherwise, so a further kind of item needs its own branch.
QString ReviewTexts::titleOf(const ReviewItem& item) {
    if (auto* n = std::get_if<NewItem*>(&item)) return (*n)->path();
    if (auto* c = std::get_if<ChangedItem*>(&item)) return (*c)->node ? (*c)->node->path : QString();
    return std::get<DocNode*>(item)->path;
}

QString ReviewTexts::templateSummary(const NewItem& item) {
    QString text = _reviewPlural("docreview.template.meta", item.observed.instanceCount);
    if (!item.replaces.empty())
        text += QStringLiteral(" · ") + _reviewPlural("docreview.template.replaces", qint64(item.replaces.size()));
    return text;
}

QString ReviewTexts::subtitleOf(const ReviewItem& item, ReviewTab tab) {
    // The item's own kind decides the text, whichever tab asks.
    Q_UNUSED(tab);
    if (auto* n = std::get_if<NewItem*>(&item)) {
        if ((*n)->isTemplate()) return templateSummary(**n);
        return DocFormat::observedSummary((*n)->observed);
    }
    if (auto* c = std::get_if<ChangedItem*>(&item))
        return _reviewPlural("docreview.differences.meta", qint64((*c)->differences.size()));
    return std::get<DocNode*>(item)->title;
}

QVariantMap ReviewTexts::summaryOf(ReviewViewmodel& review) {
    const DiscoveryResult& result = review.result();
    QString line;
    if (result.sourceName) line = *result.sourceName + QStringLiteral(" · ");
    const VlmTranslator& tr = VlmTranslator::instance();
    // Each count goes in twice: as a number to choose the plural form and as formatted text to
    // show. The duration comes in microseconds and is divided down to milliseconds.
    line += _reviewTr(QStringLiteral("docreview.summary"),
              {tr.plural(QStringLiteral("docreview.summary.topics"), double(result.topics),
                         QStringList{DocFormat::count(result.topics)}),
               DocFormat::duration(result.durationMicros() / 1000),
               tr.plural(QStringLiteral("docreview.summary.messages"), double(result.messages),
                         QStringList{DocFormat::count(result.messages)})});
    QVariantMap out{{QStringLiteral("line"), line}};
    // The warning and hint keys are set in every case, with an empty text when nothing was dropped
    // or no hint applies, so a reader needs no test for a missing key.
    out.insert(QStringLiteral("warning"), result.dropped > 0 ? tr.plural(QStringLiteral("docreview.topiclimit.warning"), double(result.dropped),
                                                                           QStringList{DocFormat::count(result.dropped)})
                                                             : QString());
    out.insert(QStringLiteral("errors"), result.errors);
    QString hint;
    if (const auto h = review.vda5050Hint()) {
        // Only v3 is named 3.0; any other major version reads as 2.x.
        const QString standard =
            QStringLiteral("VDA 5050 ") + (h->majorVersion == VdaVersion::v3 ? QStringLiteral("3.0") : QStringLiteral("2.x"));
        hint = _reviewTr(QStringLiteral("docreview.vda5050.hint"), {standard});
    }
    out.insert(QStringLiteral("hint"), hint);
    return out;
}

static QVariantMap _reviewFact(const char* label, const QString& value) {
    // The label is translated here, so the map carries the text to show and not the key, unlike
    // the tiles of ObservedFacts.
    return {{QStringLiteral("label"), _reviewTr(QString::fromLatin1(label))}, {QStringLiteral("value"), value}};
}

static QVariantMap _reviewNewDetail(const ReviewViewmodel& review, const NewItem& item) {
    QVariantMap out{{QStringLiteral("kind"), QStringLiteral("new")}, {QStringLiteral("heading"), item.path()}};
    // By parameter name: the field's label, the pattern found for its
    // values ("" for none) and its message ("" while valid).
    QVariantMap labels, patterns, errors;
    // Without a names form the three maps stay empty but are still set below.
    if (FormGroup* form = review.namesForm()) {
        for (const QString& name : form->controlNames()) {
            const QString key = form->control(name)->errorKey();
            labels.insert(name, _reviewTr(QStringLiteral("docreview.parameter.label"), {name}));
            patterns.insert(name, item.detected.patterns.value(name).value_or(QString()));
            errors.insert(name, key.isEmpty() ? QString() : _reviewTr(key));
        }
    }
    out.insert(QStringLiteral("fieldLabels"), labels);
    out.insert(QStringLiteral("fieldPatterns"), patterns);
    out.insert(QStringLiteral("fieldErrors"), errors);
    const ObservedTopic& o = item.observed;
    const auto qos = o.mainQos();
    out.insert(QStringLiteral("facts"),
               QVariantList{_reviewFact("docreview.messages.label", DocFormat::count(o.messages)),
                            _reviewFact("docreview.instances.label", DocFormat::count(o.instanceCount)),
                            _reviewFact("docreview.payload.label", DocFormat::observedSummary(o)),
                            _reviewFact("doceditor.qos.label",
                                  qos ? QStringLiteral("QoS ") + QString::number(*qos) : QStringLiteral("\u2013")),
                            _reviewFact("doceditor.retain.label", DocFormat::observedRetain(o))});
    QStringList topics;
    if (item.isTemplate()) {
        topics = o.instances.mid(0, ReviewTexts::kShownInstances);
        // Compares with the counted instances, not the length of the stored list: 12 counted and 5
        // taken add an ellipsis as a sixth entry. Only templates list topics; for other items the
        // list stays empty.
        if (o.instanceCount > topics.size()) topics << QStringLiteral("\u2026");
    }
    out.insert(QStringLiteral("topics"), topics);
    QStringList replaces;
    for (const auto& node : item.replaces) replaces << node->path;
    out.insert(QStringLiteral("replaces"), replaces);
    // An empty payload and none both give an empty text below, so this flag tells them apart.
    out.insert(QStringLiteral("hasPayload"), o.lastPayload.has_value());
    out.insert(QStringLiteral("payload"), o.lastPayload.value_or(QString()));
    // The ignore choice is shown only for an item that is not accepted; its filter text is worked
    // out from the item's path.
    out.insert(QStringLiteral("showIgnore"), !item.accept);
    out.insert(QStringLiteral("ignore"), item.ignore);
    out.insert(QStringLiteral("ignoreText"),
               _reviewTr(QStringLiteral("docreview.ignore.label"), {DiscoveryMerger::ignoreFilterOf(item.path())}));
    return out;
}

static QVariantMap _reviewChangedDetail(const ChangedItem& item) {
    QVariantList rows;
    for (const DocDifference& d : item.differences) {
        // The label key ends in the name of the difference kind, so each kind needs a translation
        // under that prefix. Rows keep the order of the item's differences, so a row's position is
        // its index there.
        rows.append(QVariantMap{
            {QStringLiteral("field"), _reviewTr(QStringLiteral("docreview.difference.") + kDifferenceKindNames.name(d.kind),
                                        {d.subject.value_or(QString())})},
            {QStringLiteral("documented"), DocFormat::differenceValue(d.kind, d.documented)},
            {QStringLiteral("observed"), DocFormat::differenceValue(d.kind, d.observed)},
            {QStringLiteral("adopt"), d.adopt},
        });
    }
    return {{QStringLiteral("kind"), QStringLiteral("changed")},
            {QStringLiteral("heading"), item.node ? item.node->path : QString()},
            {QStringLiteral("differences"), rows}};
}

QVariantMap ReviewTexts::detailOf(const ReviewViewmodel& review) {
    const auto& selected = review.selected();
    // With nothing selected the map holds just an empty kind, with no heading.
    if (!selected) return {{QStringLiteral("kind"), QString()}};
    if (auto* n = std::get_if<NewItem*>(&*selected)) return _reviewNewDetail(review, **n);
    if (auto* c = std::get_if<ChangedItem*>(&*selected)) return _reviewChangedDetail(**c);
    return {{QStringLiteral("kind"), QStringLiteral("notSeen")},
            {QStringLiteral("heading"), std::get<DocNode*>(*selected)->path}};
}
