/*
 * Keeps the findings panel in step with the check service and carries out its commands. Both
 * service signals lead to refresh, which fetches the checker's findings, derives counts and texts,
 * updates the list model and then notifies. Export is a coroutine that waits for a save dialog, so
 * the object may be gone when it resumes; the shared _alive flag, cleared by dispose and the
 * destructor, tells it so.
 */
#include "app/documentation/widgets/findings_panel_viewmodel.h"

#include "app/documentation/check_service.h"
#include "app/documentation/doc_format.h"
#include "app/documentation/export/csv_exporter.h"
#include "app/documentation/widgets/findings_panel.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QSaveFile>

namespace {

QString t(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }

// Throws, which ends exportCsv at the failed step; exportFindings catches it and shows the
// message.
[[noreturn]] void cannotWrite(const QSaveFile& file, const QString& path) {
    throw FileSystemError(QString::fromLatin1("Cannot write ") + path + QString::fromLatin1(": ") + file.errorString());
}

}  // namespace

FindingsPanelViewmodel::FindingsPanelViewmodel(CheckService& check, std::shared_ptr<FileDialogs> dialogs, QObject* parent)
    : VlmChangeNotifier(parent), _check(&check), _dialogs(std::move(dialogs)), _list(new FindingListModel(this)) {
    _subscriptions << connect(&check, &CheckService::stateChangedEvent, this, &FindingsPanelViewmodel::refresh);
    _subscriptions << connect(&check, &CheckService::tickEvent, this, &FindingsPanelViewmodel::refresh);
    // A check may have begun before this object existed, so the first state is read here instead
    // of waiting for a signal.
    refresh();
}

FindingsPanelViewmodel::~FindingsPanelViewmodel() { *_alive = false; }

void FindingsPanelViewmodel::dispose() {
    if (disposed()) return;
    *_alive = false;
    for (const auto& c : _subscriptions) disconnect(c);
    _subscriptions.clear();
    VlmChangeNotifier::dispose();
}

QString FindingsPanelViewmodel::emptyText() const {
    if (findingCount() > 0) return {};
    return t(_running ? QStringLiteral("docfindings.none.running") : QStringLiteral("docfindings.none"));
}

void FindingsPanelViewmodel::refresh() {
    if (disposed()) return;
    const ConformanceChecker* checker = _check->checker();
    std::vector<Finding> findings;
    if (checker) findings = checker->findings();
    int errors = 0;
    for (const Finding& f : findings) {
        if (f.severity() == FindingSeverity::error) ++errors;
    }
    _hasChecker = checker != nullptr;
    _running = _check->state() != CheckState::idle;
    _errors = errors;
    // Has to come before the list takes the findings by move. Whatever is not an error counts as a
    // warning: 5 findings with 2 errors give 3.
    _warnings = int(findings.size()) - errors;
    _filtersText = t(QStringLiteral("docfindings.filters"), {_check->filters().join(QStringLiteral(", "))});
    _list->refresh(std::move(findings));
    notifyListeners();
}

void FindingsPanelViewmodel::clear() {
    if (disposed() || !_check->checker()) return;
    _check->clearFindings();
}

void FindingsPanelViewmodel::close() {
    if (disposed() || _check->state() != CheckState::idle) return;
    _check->clear();
}

void FindingsPanelViewmodel::activate(int row) {
    if (disposed()) return;
    const Finding* finding = _list->findingAt(row);
    if (!finding || !finding->node) return;
    // A copy, because the callback may lead to a refresh that replaces the row finding points
    // into.
    const QString path = finding->node->path;
    if (onSelect) onSelect(path);
    Q_EMIT selectRequested(path);
}

QColor FindingsPanelViewmodel::severityColor(int severity) const {
    return FindingsPanel::colorOf(severity == 0 ? FindingSeverity::error : FindingSeverity::warning);
}

QStringList FindingsPanelViewmodel::ruleLabels() {
    QStringList labels;
    for (const auto& [rule, name] : kFindingRuleNames.entries()) {
        // A protocol's finding is named by the protocol's own rule.
        if (rule == FindingRule::protocol) continue;
        // An otherwise blank finding goes through the same formatter as RuleRole, so these labels
        // match the ones in the rows.
        Finding finding;
        finding.rule = rule;
        labels << DocFormat::findingRule(finding);
    }
    return labels;
}

QColor FindingsPanelViewmodel::severityTextColor(int severity) const {
    return FindingsPanel::textColorOf(severity == 0 ? FindingSeverity::error : FindingSeverity::warning);
}

void FindingsPanelViewmodel::_setExporting(bool exporting) {
    if (_exporting == exporting) return;
    _exporting = exporting;
    notifyListeners();
}

QCoro::Task<std::optional<QString>> FindingsPanelViewmodel::exportCsv(QObject* context) {
    // The findings as they stand when asked, not when the dialog closes.
    const ConformanceChecker* checker = _check->checker();
    const QByteArray bytes = CsvExporter::findings(checker ? checker->findings() : std::vector<Finding>()).toUtf8();
    const std::shared_ptr<FileDialogs> dialogs = _dialogs ? _dialogs : FileDialogs::current(context ? context : this);
    const QString title = t(QString::fromLatin1("docfindings.export.title"));
    const QString suggested = QString::fromLatin1("findings.csv");
    const QStringList extensions{QString::fromLatin1("csv")};
    // From here on the coroutine uses its own locals, not members, so the file can still be
    // written if the panel goes away meanwhile.
    const std::optional<QString> path = co_await dialogs->saveFile(title, suggested, extensions);
    if (!path) co_return std::nullopt;
    // QSaveFile writes to a temporary file that replaces the target at commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(file, *path);
    if (file.write(bytes) != bytes.size()) cannotWrite(file, *path);
    if (!file.commit()) cannotWrite(file, *path);
    co_return path;
}

void FindingsPanelViewmodel::exportFindings(QObject* context) {
    // The flag stays set while the dialog is open, which keeps a second export from starting.
    if (disposed() || _exporting) return;
    _setExporting(true);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would die with the temporary lambda at the first suspension.
    [](FindingsPanelViewmodel* self, std::shared_ptr<bool> alive, QObject* context) -> QCoro::Task<> {
        std::optional<QString> path;
        std::exception_ptr failure;
        try {
            path = co_await self->exportCsv(context);
        } catch (...) {
            failure = std::current_exception();
        }
        // Has to precede any use of self, which may be destroyed by now; alive is the coroutine's
        // own share of the flag.
        if (!*alive) co_return;
        self->_setExporting(false);
        // The flag above is reset on success and failure alike. A cancelled dialog leaves neither
        // failure nor path, so no message is shown.
        if (failure) {
            const QStringList arguments{errorMessageOf(failure)};
            Q_EMIT self->errorShown(t(QString::fromLatin1("documentation.export.error"), arguments));
        } else if (path) {
            const QStringList arguments{*path};
            Q_EMIT self->infoShown(t(QString::fromLatin1("documentation.exported.info"), arguments));
        }
    }(this, _alive, context);
}
