/*
 * Turns a picked file into form values and the form into an import request. The path runs from
 * choose through chooseFile, which awaits the file dialog and reads the head of the file, to
 * takeFile, which guesses the format and fills the controls. The path and bytes stay beside the
 * form as members, so save has to combine both sources. The chosen format steers the rest, since
 * it decides whether a name is asked for. Changes of the form's value are passed on through
 * notifyListeners until dispose cuts that link.
 */
#include "import_viewmodel.h"

#include "app/common/utils/duration_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QFile>
#include <QPointer>
#include <exception>

namespace import_form {

const QString kFile = QStringLiteral("file");
const QString kFormat = QStringLiteral("format");
const QString kName = QStringLiteral("name");
const QString kInterval = QStringLiteral("interval");

// A name of spaces alone counts as missing, because save trims the name and would otherwise hand
// out an empty one.
bool blank(const QVariant& value) { return Validators::isEmptyValue(value) || value.toString().trimmed().isEmpty(); }

}  // namespace import_form

ImportViewmodel::ImportViewmodel(QObject* parent) : ImportViewmodel(nullptr, parent) {}

ImportViewmodel::ImportViewmodel(std::shared_ptr<FileDialogs> dialogs, QObject* parent)
    : VlmChangeNotifier(parent), _form(new FormGroup(this)), _dialogs(std::move(dialogs)) {
    auto* file = new FormControl(QVariant(), {Validators::required()});
    file->setValidationMessage(QStringLiteral("required"), QStringLiteral("import.nofile.error"));
    _form->addControl(import_form::kFile, file);
    _form->addControl(import_form::kFormat, new FormControl(kImportFormatNames.name(ImportFormat::mqttrec)));
    const Validator requireName = [](const AbstractControl& c) {
        return import_form::blank(c.value()) ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
    auto* name = new FormControl(QVariant(), {requireName, Validators::maxLength(int(kMaxNameLength))});
    name->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    name->setValidationMessage(QStringLiteral("maxLength"), QStringLiteral("common.fieldcontenttolong.error"));
    _form->addControl(import_form::kName, name);
    // Runs the same function that save uses, so a text accepted here does not throw a
    // FormatException there. Empty text passes, while "0s" fails like an unreadable one.
    const Validator validInterval = [](const AbstractControl& c) {
        try {
            _interval(c.value().toString());
            return QVariantMap();
        } catch (const FormatException&) {
            return QVariantMap{{QStringLiteral("duration"), true}};
        }
    };
    auto* interval = new FormControl(QStringLiteral("1s"), {validInterval});
    interval->setValidationMessage(QStringLiteral("duration"), QStringLiteral("recorddialog.duration.error"));
    _form->addControl(import_form::kInterval, interval);
    _formSubscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

// Dialogs given to the constructor win; without them the current ones are looked up again on each
// call.
std::shared_ptr<FileDialogs> ImportViewmodel::dialogs() { return _dialogs ? _dialogs : FileDialogs::current(this); }

// A control value that names no format reads as mqttrec, which also turns needsName and
// needsInterval off.
ImportFormat ImportViewmodel::format() const {
    return kImportFormatNames.fromName(_form->control(import_form::kFormat)->value().toString()).value_or(ImportFormat::mqttrec);
}

QStringList ImportViewmodel::formats() const {
    QStringList names;
    for (const ImportFormat f : {ImportFormat::mqttrec, ImportFormat::jsonLines, ImportFormat::csv,
                                 ImportFormat::mosquittoTimed, ImportFormat::mosquittoVerbose}) {
        names << kImportFormatNames.name(f);
    }
    return names;
}

QString ImportViewmodel::baseName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "a.tar"; ".log" (point at 0) and "log" (no point, -1) stay whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

std::optional<std::chrono::microseconds> ImportViewmodel::_interval(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    const std::chrono::microseconds interval = DurationParser::parse(text.trimmed());
    if (interval.count() <= 0) throw FormatException(QStringLiteral("The interval must be above zero"));
    return interval;
}

void ImportViewmodel::takeFile(const QString& fileName, std::optional<QString> path, std::optional<QByteArray> bytes,
                               const QByteArray& head) {
    // Stored before the controls change, since setting a control can notify listeners, who may
    // then ask for the path or bytes.
    _path = std::move(path);
    _bytes = std::move(bytes);
    // The cut at kHeadBytes can fall inside a multi-byte character, so the decoding has to cope
    // with a broken end.
    const QString text = Utf8Text::decodeLenient(QByteArrayView(head).first(std::min<qsizetype>(head.size(), kHeadBytes)));
    qsizetype end = text.indexOf(QLatin1Char('\n'));
    // Without a line break in the head, all of it serves as the first line.
    QString firstLine = end < 0 ? text : text.left(end);
    if (firstLine.endsWith(QLatin1Char('\r'))) firstLine.chop(1);
    // An unrecognised file is taken as mosquittoVerbose, the one format for which both a name and
    // an interval are asked.
    const ImportFormat guessed = RecordingImport::formatOf(fileName, firstLine).value_or(ImportFormat::mosquittoVerbose);
    _form->control(import_form::kFile)->setValue(fileName);
    _form->control(import_form::kFormat)->setValue(kImportFormatNames.name(guessed));
    _form->control(import_form::kName)->setValue(baseName(fileName));
    notifyListeners();
}

QCoro::Task<> ImportViewmodel::chooseFile() {
    // The viewmodel may be deleted while the dialog is open. The guard tells so after the await,
    // and the local shared pointer keeps the dialogs alive until then.
    const QPointer<ImportViewmodel> self(this);
    const std::shared_ptr<FileDialogs> files = dialogs();
    const QString title = VlmTranslator::instance().t(QStringLiteral("import.choose.title"));
    const std::optional<FileDialogs::PickedFile> picked = co_await files->pickFile(title, QStringList(), false);
    if (!picked || !self || self->disposed()) co_return;
    QByteArray head;
    if (picked->bytes) {
        head = picked->bytes->left(kHeadBytes);
    } else {
        QFile file(picked->path);
        // Leaving before takeFile keeps the earlier file, path and bytes together with the form.
        if (!file.open(QIODevice::ReadOnly)) {
            Q_EMIT fileError(picked->path + QStringLiteral(": ") + file.errorString());
            co_return;
        }
        head = file.read(kHeadBytes);
    }
    takeFile(picked->name, picked->path, picked->bytes, head);
}

void ImportViewmodel::choose() {
    // The guarded pointer is a parameter and not a capture: parameters live in the coroutine's
    // frame, while captures would die with the temporary lambda at the first suspension. Nothing
    // awaits this task, so exceptions have to end here as a signal.
    [](QPointer<ImportViewmodel> self) -> QCoro::Task<> {
        try {
            co_await self->chooseFile();
        } catch (const std::exception& e) {
            if (self) Q_EMIT self->fileError(QString::fromUtf8(e.what()));
        }
    }(this);
}

std::optional<ImportRequest> ImportViewmodel::save() {
    // Set again on each save, before valid() is asked, because the format may have changed since
    // the last one.
    _form->control(import_form::kName)->setEnabled(needsName());
    _form->markAllAsTouched();
    if (!_form->valid()) return std::nullopt;
    ImportRequest request;
    request.fileName = _form->control(import_form::kFile)->value().toString();
    request.path = _path;
    request.bytes = _bytes;
    request.format = format();
    // A recording file gets an empty name even when takeFile has filled the control.
    request.name = needsName() ? _form->control(import_form::kName)->value().toString().trimmed() : QString();
    request.interval = _interval(_form->control(import_form::kInterval)->value().toString()).value_or(std::chrono::seconds(1));
    return request;
}

QVariant ImportViewmodel::submit() {
    const std::optional<ImportRequest> request = save();
    // Sent after a failed save too, so that the view can follow the touched controls. A failure
    // returns an invalid QVariant.
    notifyListeners();
    return request ? QVariant::fromValue(*request) : QVariant();
}

void ImportViewmodel::dispose() {
    // Cut first, so that a later change of the form cannot notify through a disposed object.
    disconnect(_formSubscription);
    VlmChangeNotifier::dispose();
}
