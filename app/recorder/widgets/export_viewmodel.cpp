/*
 * Holds the choices of an export dialog in a form and turns them into an ExportRequest. The format
 * steers the rest: it decides whether the columns field is enabled and which of the other choices
 * reach the request. Form changes are passed on to the listeners until dispose(), and submit()
 * wraps save() for the screen.
 */
#include "export_viewmodel.h"

#include "app/common/utils/json_path_format_exception.h"
#include "vlm_kit/src/models/forms/form_control.h"

namespace export_form {

const QString kFormat = QStringLiteral("format");
const QString kTopics = QStringLiteral("topics");
const QString kRange = QStringLiteral("range");
const QString kColumns = QStringLiteral("columns");

}  // namespace export_form

// Starts with neither a range nor a topic selection; the property setters can supply both later.
ExportViewmodel::ExportViewmodel(QObject* parent) : ExportViewmodel(false, false, parent) {}

ExportViewmodel::ExportViewmodel(bool hasRange, bool hasTopicSelection, QObject* parent)
    : VlmChangeNotifier(parent), _form(new FormGroup(this)), _hasRange(hasRange), _hasTopicSelection(hasTopicSelection) {
    _form->addControl(export_form::kFormat, new FormControl(kExportFormatNames.name(ExportFormat::jsonLines)));
    // Both checkboxes start ticked when their choice is available; otherwise they are unticked
    // and, further down, disabled.
    _form->addControl(export_form::kTopics, new FormControl(hasTopicSelection));
    _form->addControl(export_form::kRange, new FormControl(hasRange));
    const Validator validColumns = [](const AbstractControl& c) {
        try {
            // Parsed only to see whether it throws, with the same function save() uses, so text
            // that passes here also parses there. An empty map means no error.
            _columns(c.value().toString());
            return QVariantMap();
        } catch (const FormatException&) {
            return QVariantMap{{QStringLiteral("jsonpath"), true}};
        }
    };
    auto* columns = new FormControl(QString(), {validColumns});
    columns->setValidationMessage(QStringLiteral("jsonpath"), QStringLiteral("recordingcharts.path.error"));
    _form->addControl(export_form::kColumns, columns);
    _form->control(export_form::kTopics)->setEnabled(hasTopicSelection);
    _form->control(export_form::kRange)->setEnabled(hasRange);
    // The columns count only for CSV: a bad path left in the hidden field
    // must not block another format.
    columns->setEnabled(false);
    // Runs on each change of format, so the path check applies again as soon as CSV is chosen.
    connect(_form->control(export_form::kFormat), &AbstractControl::valueChanged, this,
            [this] { _form->control(export_form::kColumns)->setEnabled(format() == ExportFormat::csv); });
    _formSubscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

void ExportViewmodel::setHasRange(bool hasRange) {
    // An unchanged value returns early and so keeps the user's own tick. A real change overwrites
    // it: a range that appears ticks the box, one that goes away clears it.
    if (_hasRange == hasRange) return;
    _hasRange = hasRange;
    _form->control(export_form::kRange)->setValue(hasRange);
    _form->control(export_form::kRange)->setEnabled(hasRange);
    notifyListeners();
}

void ExportViewmodel::setHasTopicSelection(bool hasTopicSelection) {
    // Follows the same rule as setHasRange(): only a real change resets the tick.
    if (_hasTopicSelection == hasTopicSelection) return;
    _hasTopicSelection = hasTopicSelection;
    _form->control(export_form::kTopics)->setValue(hasTopicSelection);
    _form->control(export_form::kTopics)->setEnabled(hasTopicSelection);
    notifyListeners();
}

ExportFormat ExportViewmodel::format() const {
    // A name that matches no format falls back to JSON lines, the value the form starts with.
    return kExportFormatNames.fromName(_form->control(export_form::kFormat)->value().toString()).value_or(ExportFormat::jsonLines);
}

QStringList ExportViewmodel::formats() const {
    return {kExportFormatNames.name(ExportFormat::mqttrec), kExportFormatNames.name(ExportFormat::jsonLines),
            kExportFormatNames.name(ExportFormat::csv)};
}

QList<JsonPath> ExportViewmodel::_columns(const QString& text) {
    QList<JsonPath> columns;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        // Blank parts are skipped before parsing, so empty text or a trailing comma gives no
        // error.
        if (!trimmed.isEmpty()) columns << JsonPath::parse(trimmed);
    }
    return columns;
}

std::optional<ExportRequest> ExportViewmodel::save() {
    _form->markAllAsTouched();
    if (!_form->valid()) return std::nullopt;
    ExportRequest request;
    request.format = format();
    // The mqttrec format takes neither limit: with both boxes ticked, topicsOnly and rangeOnly
    // still come out false.
    const bool text = request.format != ExportFormat::mqttrec;
    request.topicsOnly = text && _hasTopicSelection && _form->control(export_form::kTopics)->value().toBool();
    request.rangeOnly = text && _hasRange && _form->control(export_form::kRange)->value().toBool();
    // For other formats the list stays empty, even if the disabled field still holds text.
    if (request.format == ExportFormat::csv) {
        request.columns = _columns(_form->control(export_form::kColumns)->value().toString());
    }
    return request;
}

QVariant ExportViewmodel::submit() {
    const std::optional<ExportRequest> request = save();
    // Notifies on failure too, so the screen can show the errors of the fields that save() has
    // just marked.
    notifyListeners();
    return request ? QVariant::fromValue(*request) : QVariant();
}

void ExportViewmodel::dispose() {
    // Cut before the base class is disposed of, so a later change of the form cannot notify
    // through a disposed object.
    disconnect(_formSubscription);
    VlmChangeNotifier::dispose();
}
