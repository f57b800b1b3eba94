/*
 * Holds the export dialog's form and turns it into a request. The constructor derives the base
 * name and scopes, fills the controls with defaults and then listens to "format". Each format
 * change rewrites the ending of the file name, switches the three option controls on or off and
 * notifies the listeners. Values live in the controls alone, so format() and save() read them
 * afresh; submit() keeps the result of save() for the screen to fetch.
 */
#include "app/documentation/widgets/doc_export_viewmodel.h"

#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace docs {

namespace {

// Invalid and null values become an empty string, and outer spaces are dropped, so a file name of
// blanks counts as missing in the validator, in save() and on a format change.
QString exportText(const QVariant& value) {
    return value.isValid() && !value.isNull() ? value.toString().trimmed() : QString();
}

// The one rule for which formats take options: optionsEnabled() and _onFormatChanged() both ask
// it, so the property and the controls agree.
bool withOptions(DocExportFormat format) {
    return format != DocExportFormat::jsonSchema && format != DocExportFormat::csv;
}

// These must match the names given to addControl in the constructor, because _onFormatChanged()
// uses each looked-up control without a null check.
const char* const kOptionNames[] = {"examples", "observed", "broker"};

}  // namespace

ExportViewmodel::ExportViewmodel(const QStringList& paths, const std::optional<QString>& selectedPath,
                                 const QString& title, QObject* parent)
    : VlmChangeNotifier(parent), _baseName(_safeName(title)), _scopes(scopesOf(paths, selectedPath)),
      _form(new FormGroup(this)) {
    _form->addControl(QStringLiteral("format"), new FormControl(kDocExportFormatNames.name(DocExportFormat::markdown)));
    auto* scope = new FormControl(QString());
    _form->addControl(QStringLiteral("scope"), scope);
    // With no level to choose, the control keeps its empty value, which save() reads as the whole
    // documentation.
    if (_scopes.isEmpty()) scope->setEnabled(false);
    _form->addControl(QStringLiteral("examples"), new FormControl(true));
    _form->addControl(QStringLiteral("observed"), new FormControl(false));
    _form->addControl(QStringLiteral("broker"), new FormControl(false));
    _form->addControl(QStringLiteral("fileName"),
                      new FormControl(_fileName(), {[](const AbstractControl& c) {
                                                        return exportText(c.value()).isEmpty()
                                                                   ? QVariantMap{{QStringLiteral("required"), true}}
                                                                   : QVariantMap();
                                                    },
                                                    Validators::maxLength(200)}));
    _form->updateValueAndValidity(false);
    // Connected last, since the handler looks up "fileName" and the option controls, which must
    // exist by then.
    _subscription = connect(_form->control(QStringLiteral("format")), &AbstractControl::valueChanged, this,
                            [this] { _onFormatChanged(); });
}

ExportViewmodel::~ExportViewmodel() { disconnect(_subscription); }

QStringList ExportViewmodel::scopesOf(const QStringList& paths, const std::optional<QString>& selectedPath) {
    QSet<QString> found;
    // Only the selected path enters as itself; the documented paths below contribute just the
    // levels above them.
    if (selectedPath && !selectedPath->isEmpty()) found.insert(*selectedPath);
    for (const QString& path : paths) {
        QString rest = path;
        qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        // Cuts one level per round: "a/b/c" adds "a/b", then "a". For "/a" the cut leaves an empty
        // string, which is not added because "" already stands for the whole documentation.
        while (slash >= 0) {
            rest.truncate(slash);
            if (!rest.isEmpty()) found.insert(rest);
            slash = rest.lastIndexOf(QLatin1Char('/'));
        }
    }
    // The set removes levels shared by several paths but has no stable order, hence the sort.
    QStringList out(found.begin(), found.end());
    // Plain text order: by UTF-16 code units, as QString compares.
    std::sort(out.begin(), out.end());
    return out;
}

QString ExportViewmodel::_safeName(const QString& title) {
    // A run of forbidden characters becomes a single dash: "Plant: A//B" gives "Plant- A-B". A
    // title of nothing but such characters gives "-", so the fallback name serves only blank
    // titles.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]+"));
    QString name = title.trimmed();
    name.replace(unsafe, QStringLiteral("-"));
    return name.isEmpty() ? QStringLiteral("mqtt-topics") : name;
}

QString ExportViewmodel::extensionOf(DocExportFormat format) {
    switch (format) {
    case DocExportFormat::markdown: return QStringLiteral("md");
    case DocExportFormat::html: return QStringLiteral("html");
    case DocExportFormat::asyncapiYaml: return QStringLiteral("asyncapi.yaml");
    case DocExportFormat::asyncapiJson: return QStringLiteral("asyncapi.json");
    case DocExportFormat::jsonSchema: return QStringLiteral("schema.json");
    case DocExportFormat::csv: break;
    }
    return QStringLiteral("csv");
}

QString ExportViewmodel::_fileName() const { return _baseName + QStringLiteral(".md"); }

DocExportFormat ExportViewmodel::format() const {
    // A name that matches no format counts as Markdown, the form's initial choice.
    return kDocExportFormatNames.fromName(_form->control(QStringLiteral("format"))->value().toString())
        .value_or(DocExportFormat::markdown);
}

QStringList ExportViewmodel::formats() const {
    QStringList out;
    for (const auto& entry : kDocExportFormatNames.entries()) out << QString::fromLatin1(entry.second.data(), qsizetype(entry.second.size()));
    return out;
}

bool ExportViewmodel::optionsEnabled() const { return withOptions(format()); }

void ExportViewmodel::_onFormatChanged() {
    const DocExportFormat chosen = format();
    AbstractControl* fileName = _form->control(QStringLiteral("fileName"));
    QString name = exportText(fileName->value());
    // Takes off a known ending before the new one is added: "plant.asyncapi.yaml" becomes
    // "plant.csv" for CSV. No ending is the tail of another, so the order of entries doesn't
    // matter. The comparison is case-sensitive, and an unknown ending stays: "plant.txt" becomes
    // "plant.txt.csv".
    for (const auto& entry : kDocExportFormatNames.entries()) {
        const QString ending = QLatin1Char('.') + extensionOf(entry.first);
        if (name.endsWith(ending)) {
            name.chop(ending.size());
            break;
        }
    }
    // A blank name, or one that was only an ending such as ".md", falls back to the base name.
    if (name.isEmpty()) name = _baseName;
    fileName->setValue(name + QLatin1Char('.') + extensionOf(chosen));
    for (const char* option : kOptionNames) _form->control(QString::fromLatin1(option))->setEnabled(withOptions(chosen));
    notifyListeners();
}

std::optional<DocExportRequest> ExportViewmodel::save() {
    _form->updateValueAndValidity();
    if (_form->invalid()) {
        _form->markAllAsTouched();
        notifyListeners();
        return std::nullopt;
    }
    DocExportRequest request;
    request.options.format = format();
    const QString scope = _form->control(QStringLiteral("scope"))->value().toString();
    if (!scope.isEmpty()) request.options.scope = scope;
    // The options are copied whatever the format, so a CSV request can still carry examples =
    // true.
    request.options.examples = _form->control(QStringLiteral("examples"))->rawValue().toBool();
    request.options.observed = _form->control(QStringLiteral("observed"))->rawValue().toBool();
    request.options.broker = _form->control(QStringLiteral("broker"))->rawValue().toBool();
    request.fileName = exportText(_form->control(QStringLiteral("fileName"))->value());
    return request;
}

bool ExportViewmodel::submit() {
    // A refused save also clears the request of an earlier submit.
    _lastRequest = save();
    return _lastRequest.has_value();
}

void ExportViewmodel::dispose() {
    // Cut before the base class is disposed, so that a later format change can't reach the
    // handler.
    disconnect(_subscription);
    VlmChangeNotifier::dispose();
}

}  // namespace docs
