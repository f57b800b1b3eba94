/*
 * Reads an AsyncAPI text or builds a VDA 5050 preset, compares the result with the open project's
 * documentation and offers the plan for ticking. Both routes, load() and loadPreset(), raise
 * _loadCounter first and store through _setPlan(), which swaps the plan inside a model reset. The
 * list model holds no rows of its own but reads its owner's plan, so ticks and mode switches must
 * be reported through rowsTouched(). After an await the view model may be gone or the load
 * overtaken, so both are checked before anything is stored. save() then turns the plan into a
 * request.
 */
#include "app/documentation/widgets/doc_import_viewmodel.h"

#include "app/documentation/presets/vda5050_preset.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QCoro/QCoroFuture>
#include <memory>
#include <new>

namespace docs {

namespace {

// Unlike a trimmed read, this keeps outer spaces, so the interface name is validated and compared
// exactly as typed.
QString importText(const QVariant& value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

QString importTr(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }

// Everything but "v2", an empty text included, counts as v3.
VdaVersion versionNamed(const QString& name) { return name == u"v2" ? VdaVersion::v2 : VdaVersion::v3; }

// Work nobody awaits: a failure that still comes through ends it.
void runDetached(QCoro::Task<> task) {
    // The task is passed as a parameter, not captured: a parameter lives in the coroutine's frame,
    // whereas a capture would die with this temporary lambda at the first suspension.
    [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
        }
    }(std::move(task));
}

}  // namespace

// ---- the plan's rows

ImportPlanListModel::ImportPlanListModel(ImportViewmodel* owner) : QAbstractListModel(owner), _owner(owner) {}

int ImportPlanListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has no rows; without a plan the list is
    // empty.
    if (parent.isValid() || !_owner->plan()) return 0;
    return int(_owner->plan()->items.size());
}

QVariant ImportPlanListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the current plan, as an index may come from a longer, earlier
    // one.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ImportItem& item = _owner->plan()->items[std::size_t(index.row())];
    // Only added and changed items are open to the user's choice, the same rule that setAccept()
    // enforces.
    const bool open = item.state == ImportState::added || item.state == ImportState::changed;
    switch (role) {
    case PathRole: return item.imported->path;
    case TitleRole: return item.imported->title;
    case StateRole: return kImportStateNames.name(item.state);
    // Replacing all shows every row ticked without writing to item.selected, so a switch back to
    // merging brings the user's own ticks back.
    case CheckedRole: return _owner->replaceAll() || item.selected;
    case CheckableRole: return !_owner->replaceAll() && open;
    case TooltipRole:
        if (item.state != ImportState::conflict || !item.existing) return QString();
        return importTr(QStringLiteral("docimportdialog.conflict.tooltip"), {item.existing->path});
    default: return {};
    }
}

QHash<int, QByteArray> ImportPlanListModel::roleNames() const {
    return {{PathRole, "path"},       {TitleRole, "title"},         {StateRole, "stateName"},
            {CheckedRole, "checked"}, {CheckableRole, "checkable"}, {TooltipRole, "tooltip"}};
}

void ImportPlanListModel::rowsTouched(int first, int last) {
    if (first > last) return;
    // Only these two roles depend on the ticks and the mode; the others stay fixed for as long as
    // the plan does.
    Q_EMIT dataChanged(index(first), index(last), {CheckedRole, CheckableRole});
}

// ---- the view model

ImportViewmodel::ImportViewmodel(bool preset, std::optional<QString> interfaceName, std::optional<VdaVersion> version,
                                 QObject* parent)
    : ImportViewmodel(preset, std::move(interfaceName), version, Options(), parent) {}

ImportViewmodel::ImportViewmodel(bool preset, std::optional<QString> interfaceName, std::optional<VdaVersion> version,
                                 Options options, QObject* parent)
    : VlmChangeNotifier(parent), _preset(preset), _options(std::move(options)), _form(new FormGroup(this)),
      _items(new ImportPlanListModel(this)) {
    // A project manager given in the options wins; the registry is asked only when none was given
    // and its use is allowed.
    if (_options.useRegistry && !_options.projects) _options.projects = ServiceRegistry::instance().find<ProjectManager>();
    // Must be set before the constructor's end, where preset mode already starts a build that
    // calls it.
    if (!_options.buildPreset) _options.buildPreset = &Vda5050Preset::build;

    _form->addControl(QStringLiteral("mode"), new FormControl(kImportModeNames.name(ImportMode::merge)));
    if (_preset) {
        const VdaVersion chosen = version.value_or(VdaVersion(VdaVersion::v3));
        _form->addControl(QStringLiteral("version"), new FormControl(chosen.name()));
        // Without a given name, the field starts with the default of the chosen version, which
        // lets _onVersionChanged() recognise it later as untouched.
        auto* name = new FormControl(interfaceName.value_or(Vda5050Preset::defaultInterfaceName(chosen)),
                                     {[](const AbstractControl& c) {
                                          return importText(c.value()).trimmed().isEmpty()
                                                     ? QVariantMap{{QStringLiteral("required"), true}}
                                                     : QVariantMap();
                                      },
                                      [](const AbstractControl& c) {
                                          const QString text = importText(c.value());
                                          // A blank name passes here because the first validator
                                          // already reports it; otherwise it would carry two
                                          // errors at once.
                                          if (text.trimmed().isEmpty() || Vda5050Preset::validInterfaceName(text))
                                              return QVariantMap();
                                          return QVariantMap{{QStringLiteral("level"), true}};
                                      }});
        name->setValidationMessage(QStringLiteral("level"), QStringLiteral("vda5050device.level.error"));
        _form->addControl(QStringLiteral("interfaceName"), name);
    }
    _form->updateValueAndValidity(false);

    _subscriptions.push_back(connect(_form->control(QStringLiteral("mode")), &AbstractControl::valueChanged, this, [this] {
        // The mode decides the tick and the checkability of every row, so the whole range is
        // reported. The plan itself is unchanged and needs no reset.
        if (_plan && !_plan->items.empty()) _items->rowsTouched(0, int(_plan->items.size()) - 1);
        notifyListeners();
    }));
    if (_preset) {
        _subscriptions.push_back(connect(_form->control(QStringLiteral("version")), &AbstractControl::valueChanged, this,
                                         [this](const QVariant& value) { _onVersionChanged(versionNamed(importText(value))); }));
        _subscriptions.push_back(connect(_form->control(QStringLiteral("interfaceName")), &AbstractControl::valueChanged,
                                         this, [this] { _loadPresetUnawaited(); }));
        // Comes after the controls and subscriptions are in place, since the build reads its
        // version and name from the form.
        _loadPresetUnawaited();
    }
}

ImportViewmodel::~ImportViewmodel() {
    for (auto& s : _subscriptions) disconnect(s);
}

QString ImportViewmodel::titleKey() const {
    return _preset ? QStringLiteral("docpresetdialog.title") : QStringLiteral("docimportdialog.title");
}

QVariantList ImportViewmodel::versions() const {
    QVariantList out;
    for (const VdaVersion v : {VdaVersion(VdaVersion::v2), VdaVersion(VdaVersion::v3)}) {
        out.append(QVariantMap{{QStringLiteral("value"), v.name()},
                               {QStringLiteral("text"), QStringLiteral("VDA 5050 ") + v.versionString()}});
    }
    return out;
}

VdaVersion ImportViewmodel::presetVersion() const {
    const AbstractControl* c = _form->control(QStringLiteral("version"));
    // File mode adds no "version" control, so v3 is the answer there.
    return c ? versionNamed(importText(c->value())) : VdaVersion(VdaVersion::v3);
}

// Returns a reference, so the empty documentation is static and outlives the call. With no project
// open, the import is compared against that empty one.
const TopicDocumentation& ImportViewmodel::_current() const {
    static const TopicDocumentation none;
    if (_options.projects && _options.projects->currentProject()) return _options.projects->currentProject()->documentation;
    return none;
}

void ImportViewmodel::_setPlan(std::optional<ImportedDocumentation> imported) {
    // The rows are read from _plan, so the plan may change only between beginPlan() and endPlan();
    // views would otherwise work with stale rows. Listeners are not notified here: each caller
    // does so once its error and loading state are set too.
    _items->beginPlan();
    if (imported) {
        _importedVersion = imported->version;
        _warnings = imported->warnings;
        _plan = ImportPlan::of(_current(), std::move(imported->documentation));
    } else {
        _importedVersion.clear();
        _warnings.clear();
        _plan.reset();
    }
    _items->endPlan();
}

void ImportViewmodel::_loadPresetUnawaited() { runDetached(loadPreset()); }

QCoro::Task<> ImportViewmodel::loadPreset() {
    // Each load takes a number. If build 1 is waiting when the name changes, build 2 raises the
    // counter to 2; build 1 then resumes with mine = 1 and stores nothing.
    const int mine = ++_loadCounter;
    const AbstractControl* nameControl = _form->control(QStringLiteral("interfaceName"));
    const std::optional<QString> name =
        Vda5050Preset::validInterfaceName(nameControl ? importText(nameControl->value()) : QString());
    if (!name) {
        // A build still running is overtaken: it stores nothing, so the
        // refusal also ends the loading and the last build's error.
        _setPlan(std::nullopt);
        _error.reset();
        _loading = false;
        notifyListeners();
        co_return;
    }
    _loading = true;
    notifyListeners();
    // Taken before the await, because the dialog can be destroyed during the build and `this`
    // would then dangle.
    QPointer<ImportViewmodel> self(this);
    std::optional<ImportedDocumentation> built;
    QString failure;
    try {
        built = co_await _options.buildPreset(presetVersion(), *name);
    } catch (const VlmError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The null check must come first, as the other two conditions read the object. An overtaken
    // build leaves `loading` alone too, since that now belongs to the newer one.
    if (!self || self->disposed() || mine != self->_loadCounter) co_return;
    if (built) {
        _setPlan(std::move(built));
        _error.reset();
    } else {
        _setPlan(std::nullopt);
        _error = failure;
    }
    _loading = false;
    notifyListeners();
}

void ImportViewmodel::_onVersionChanged(VdaVersion version) {
    // There are two versions, so the previous one is simply the other.
    const VdaVersion previous = version == VdaVersion::v2 ? VdaVersion::v3 : VdaVersion::v2;
    AbstractControl* name = _form->control(QStringLiteral("interfaceName"));
    // A name that still equals the old version's default follows the version; one that the user
    // typed is kept, and only the preset is rebuilt.
    if (importText(name->value()) == Vda5050Preset::defaultInterfaceName(previous)) {
        // The subscription to the name builds the preset.
        name->setValue(Vda5050Preset::defaultInterfaceName(version));
    } else {
        _loadPresetUnawaited();
    }
}

QCoro::Task<> ImportViewmodel::chooseFile() {
    // The local shared pointer keeps the dialogs alive while the user chooses, even if the view
    // model goes away.
    std::shared_ptr<FileDialogs> dialogs = _options.dialogs ? _options.dialogs : FileDialogs::current(this);
    QPointer<ImportViewmodel> self(this);
    QStringList extensions;
    extensions << QStringLiteral("yaml") << QStringLiteral("yml") << QStringLiteral("json");
    // The bytes are read here from the path, after the size is known.
    const std::optional<FileDialogs::PickedFile> picked =
        co_await dialogs->pickFile(importTr(QStringLiteral("docimportdialog.choose.title")), extensions, false);
    if (!self || self->disposed() || !picked) co_return;
    // A file refused before its text is read shows why in place of the plan.
    const auto refuse = [this, &picked](const QString& message) {
        ++_loadCounter;  // a read still running stores nothing
        _loading = false;
        _fileName = picked->name;
        _setPlan(std::nullopt);
        _error = message;
        notifyListeners();
    };
    QByteArray bytes;
    try {
        if (picked->bytes) {
            // Checked before the bytes are taken over and decoded.
            AsyncApiImporter::checkSize(picked->bytes->size());
            bytes = *picked->bytes;
        } else if (!picked->path.isEmpty()) {
            AsyncApiImporter::checkSize(QFileInfo(picked->path).size());
            QFile file(picked->path);
            const auto unreadable = [&] {
                refuse(importTr(QStringLiteral("docimportdialog.readerror"), {picked->name, file.errorString()}));
            };
            if (!file.open(QIODevice::ReadOnly)) {
                unreadable();
                co_return;
            }
            // Reading stops one byte past the limit: enough for the next check to notice a file
            // that has grown, without loading the rest of it.
            bytes = file.read(qint64(AsyncApiImporter::kMaxBytes) + 1);
            if (file.error() != QFileDevice::NoError) {
                unreadable();
                co_return;
            }
            // It grew since it was measured.
            AsyncApiImporter::checkSize(bytes.size());
        } else {
            // A pick with neither bytes nor a path leaves the state as it was, like a cancel.
            co_return;
        }
    } catch (const FormatException& e) {
        refuse(e.message());
        co_return;
    }
    // Bytes that are not valid UTF-8 become replacement characters here, before the reader sees
    // the text.
    co_await load(picked->name, QString::fromUtf8(bytes));
}

void ImportViewmodel::chooseFileFromScreen() { runDetached(chooseFile()); }

namespace {

// What a read hands back: the documentation, or the message that says why
// there is none.
struct TextRead {
    // When this is set, load() ignores `error`; when it is empty, `error` holds the message to
    // show.
    std::optional<ImportedDocumentation> imported;
    QString error;
};

// Every failure of a read becomes its message: the reader's own, or that
// memory ran out.
std::shared_ptr<TextRead> readText(const QByteArray& utf8) {
    // Handed over by pointer, so passing the outcome through the future copies no documentation.
    auto outcome = std::make_shared<TextRead>();
    try {
        outcome->imported = AsyncApiImporter::read(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const VlmError& e) {
        // The order of the handlers matters: std::bad_alloc is a std::exception, so behind the
        // general handler its own message would never be used.
        outcome->error = e.message();
    } catch (const std::bad_alloc&) {
        outcome->imported.reset();
        outcome->error = QStringLiteral("Not enough memory to read the file");
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    return outcome;
}

// The read runs on a thread of its own, so that the dialog stays responsive
// (a text of many megabytes takes seconds): the thread is given the text and
// hands back the outcome, and shares nothing else with the loop.
QCoro::Task<std::shared_ptr<TextRead>> readOffLoop(QByteArray utf8) {
    QPromise<std::shared_ptr<TextRead>> promise;
    // The future must be taken before the promise moves into the thread's function.
    QFuture<std::shared_ptr<TextRead>> future = promise.future();
    QThread* thread = QThread::create([promise = std::move(promise), utf8 = std::move(utf8)]() mutable {
        promise.start();
        promise.addResult(readText(utf8));
        promise.finish();
    });
    // The thread has no parent and deletes itself when finished. The connection precedes start(),
    // as a short read could otherwise end before anyone listens.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_return co_await future;
}

}  // namespace

QCoro::Task<> ImportViewmodel::load(QString fileName, QString text) {
    const int mine = ++_loadCounter;
    _fileName = fileName;
    // The old plan and error go before the read starts, so nothing from the previous file can be
    // ticked or imported under the new file's name.
    _setPlan(std::nullopt);
    _error.reset();
    _loading = true;
    notifyListeners();
    QPointer<ImportViewmodel> self(this);
    QByteArray utf8 = text.toUtf8();
    // Parameters live in the coroutine's frame until it ends. Letting go of this UTF-16 copy, two
    // bytes per ASCII character, spares memory during a long read.
    text = QString();
    // A small text, whatever its aliases copy within the reader's budget,
    // reads in a few milliseconds: at once, without a thread.
    const std::shared_ptr<TextRead> outcome =
        utf8.size() <= kReadOnLoopBytes ? readText(utf8) : co_await readOffLoop(std::move(utf8));
    // A newer file, or the dialog's end, overtook this read.
    if (!self || self->disposed() || mine != self->_loadCounter) co_return;
    _loading = false;
    if (outcome->imported) {
        _setPlan(std::move(outcome->imported));
        _error.reset();
    } else {
        _setPlan(std::nullopt);
        _error = outcome->error;
    }
    notifyListeners();
}

QString ImportViewmodel::summary() const {
    if (!_plan) return QString();
    const auto n = [this](ImportState s) { return QString::number(_plan->countOf(s)); };
    const QString& title = _plan->imported.title;
    if (_preset) {
        return importTr(QStringLiteral("docpresetdialog.summary"),
                 {title, n(ImportState::added), n(ImportState::changed), n(ImportState::same)});
    }
    // A file may have no title, so a dash stands in. This text also names the imported version,
    // which the preset's summary leaves out.
    return importTr(QStringLiteral("docimportdialog.summary"),
             {title.isEmpty() ? QStringLiteral("–") : title, _importedVersion, n(ImportState::added),
              n(ImportState::changed), n(ImportState::same)});
}

QString ImportViewmodel::warningsText() const {
    if (_warnings.isEmpty()) return QString();
    QStringList lines{VlmTranslator::instance().plural(QStringLiteral("docimportdialog.warnings"), _warnings.size())};
    // With seven warnings the result has seven lines: the count, five warnings and the "…". With
    // exactly five, no "…" follows.
    lines << _warnings.mid(0, 5);
    if (_warnings.size() > 5) lines << QStringLiteral("…");
    return lines.join(QLatin1Char('\n'));
}

ImportMode ImportViewmodel::mode() const {
    // An unknown mode name counts as merging, the choice that keeps what the user didn't tick.
    return kImportModeNames.fromName(importText(_form->control(QStringLiteral("mode"))->value())).value_or(ImportMode::merge);
}

bool ImportViewmodel::canImport() const {
    if (!_plan) return false;
    // Replacing needs a plan but no ticks, so even a plan without items can be imported.
    if (replaceAll()) return true;
    for (const ImportItem& item : _plan->items) {
        if (item.selected) return true;
    }
    return false;
}

void ImportViewmodel::setAccept(int index, bool value) {
    // The index comes from the screen and may belong to an earlier plan, so one out of range is
    // ignored.
    if (!_plan || index < 0 || index >= int(_plan->items.size())) return;
    ImportItem& item = _plan->items[std::size_t(index)];
    // Unchanged and conflicting items are never taken.
    if (item.state != ImportState::added && item.state != ImportState::changed) return;
    // An unchanged tick emits nothing, which keeps a checkbox bound to it from causing needless
    // updates.
    if (item.selected == value) return;
    item.selected = value;
    _items->rowsTouched(index, index);
    // canImport() depends on the ticks, so the dialog must hear of this as well as the row.
    notifyListeners();
}

std::optional<DocImportRequest> ImportViewmodel::save() const {
    if (!canImport()) return std::nullopt;
    DocImportRequest request;
    // A copy: ticks made after the save don't alter a request already handed out.
    request.plan = *_plan;
    request.replaceAll = replaceAll();
    return request;
}

bool ImportViewmodel::submit() {
    // The screen reads lastRequest() after a true result; a false one leaves it empty, whatever an
    // earlier submit stored.
    _lastRequest = save();
    return _lastRequest.has_value();
}

void ImportViewmodel::dispose() {
    for (auto& s : _subscriptions) disconnect(s);
    // Emptied so that the destructor has nothing left to disconnect.
    _subscriptions.clear();
    // A build still running stores nothing.
    ++_loadCounter;
    VlmChangeNotifier::dispose();
}

}  // namespace docs
