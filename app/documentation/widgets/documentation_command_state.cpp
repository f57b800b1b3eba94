/*
 * Derives the command bar's enabled flags, status texts and finding counts from the view model,
 * and delays the search field's text before it is searched. The getters keep no copies: each reads
 * the view model when called, and the view model's notification is passed on as `changed` so that
 * bindings read them again. Search goes the other way: a new text restarts the one timer, and its
 * timeout, or a clear, hands the search to the view model.
 */
#include "app/documentation/widgets/documentation_command_state.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/engine/conformance_checker.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

DocumentationCommandState::DocumentationCommandState(DocumentationViewmodel* viewmodel, QObject* parent)
    : QObject(parent), _viewmodel(viewmodel) {
    _searchTimer.setSingleShot(true);
    // 300 ms after the last keystroke, not the 5 % sooner a coarse timer may fire.
    _searchTimer.setTimerType(Qt::PreciseTimer);
    _searchTimer.setInterval(kSearchDelayMs);
    connect(&_searchTimer, &QTimer::timeout, this, &DocumentationCommandState::_applySearch);
    // The view model is held in a QPointer, so without one, or once it is destroyed, the getters
    // that read it fall back to false, 0, -1 or an empty text.
    if (_viewmodel) connect(_viewmodel, &VlmChangeNotifier::changed, this, &DocumentationCommandState::changed);
}

bool DocumentationCommandState::projectOpen() const { return _viewmodel && _viewmodel->isProjectOpen(); }
bool DocumentationCommandState::discoverEnabled() const { return _viewmodel && _viewmodel->canDiscover(); }
bool DocumentationCommandState::discovering() const { return _viewmodel && _viewmodel->isDiscovering(); }
bool DocumentationCommandState::checkEnabled() const { return _viewmodel && _viewmodel->canCheck(); }
bool DocumentationCommandState::checking() const { return _viewmodel && _viewmodel->isChecking(); }
bool DocumentationCommandState::importEnabled() const { return projectOpen() && !discovering(); }
// A kept result is hidden while a newer discovery runs, even though the view model still has it.
bool DocumentationCommandState::reviewShown() const {
    return _viewmodel && !_viewmodel->isDiscovering() && _viewmodel->discoveryResult() != nullptr;
}
int DocumentationCommandState::filter() const { return _viewmodel ? _viewmodel->filterIndex() : 0; }

QString DocumentationCommandState::elapsedText(qint64 micros) {
    // Integer division drops the fraction and a negative time counts as 0: 59,999,999 µs read
    // "00:59", and -5,000,000 µs read "00:00".
    const qint64 seconds = qMax<qint64>(0, micros / 1'000'000);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DocumentationCommandState::discoveryStatus() const {
    // `discovering()` is false without a view model, so the pointer needs no further test below.
    if (!discovering()) return {};
    const VlmTranslator& tr = VlmTranslator::instance();
    switch (_viewmodel->discoveryState()) {
        case DiscoveryState::connecting: return tr.tr(QStringLiteral("documentation.discovery.connecting"));
        case DiscoveryState::reconnecting:
            return tr.tr(QStringLiteral("documentation.discovery.reconnecting"),
                         QStringList{QString::number(_viewmodel->discoveryReconnectAttempt())});
        default: break;
    }
    // Read once, so that the number that picks the plural form is also the number shown.
    const auto messages = _viewmodel->discoveryMessages();
    const auto topics = _viewmodel->discoveryTopics();
    return tr.tr(QStringLiteral("documentation.discovery.running"),
                 QStringList{elapsedText(_viewmodel->discoveryElapsedMicros()),
                             tr.plural(QStringLiteral("documentation.discovery.messages"), double(messages),
                                       QStringList{DocFormat::count(messages)}),
                             tr.plural(QStringLiteral("documentation.discovery.topics"), double(topics),
                                       QStringList{DocFormat::count(topics)}),
                             DocFormat::count(_viewmodel->discoveryNewTopics())});
}

double DocumentationCommandState::discoveryProgress() const {
    if (!discovering()) return -1;
    return _viewmodel->discoveryProgress().value_or(-1);
}

QString DocumentationCommandState::checkStatus() const {
    if (!checking()) return {};
    const VlmTranslator& tr = VlmTranslator::instance();
    switch (_viewmodel->checkState()) {
        case CheckState::connecting: return tr.tr(QStringLiteral("documentation.discovery.connecting"));
        case CheckState::reconnecting:
            return tr.tr(QStringLiteral("documentation.discovery.reconnecting"),
                         QStringList{QString::number(_viewmodel->checkReconnectAttempt())});
        default: break;
    }
    return tr.plural(QStringLiteral("documentation.check.running"), double(_viewmodel->checkMessages()),
                     QStringList{elapsedText(_viewmodel->checkElapsedMicros()), DocFormat::count(_viewmodel->checkMessages())});
}

int DocumentationCommandState::errorCount() const {
    const ConformanceChecker* checker = _viewmodel ? _viewmodel->checkService().checker() : nullptr;
    // Without a checker there is nothing to count, which reads the same as a check without
    // findings.
    return checker ? int(checker->countOf(FindingSeverity::error)) : 0;
}

int DocumentationCommandState::warningCount() const {
    const ConformanceChecker* checker = _viewmodel ? _viewmodel->checkService().checker() : nullptr;
    return checker ? int(checker->countOf(FindingSeverity::warning)) : 0;
}

void DocumentationCommandState::searchTextChanged(const QString& text) {
    // Asked before `start()`, which makes the timer active in any case. Only the change from idle
    // to pending is signalled; further keystrokes just replace the text and restart the wait.
    const bool wasPending = _searchTimer.isActive();
    _pendingSearch = text;
    _searchTimer.start();
    if (!wasPending) Q_EMIT searchPendingChanged();
}

void DocumentationCommandState::clearSearch() {
    const bool wasPending = _searchTimer.isActive();
    // Stopped before the signal, so that listeners read `searchPending` as false, and so that the
    // old text cannot be applied after the clear.
    _searchTimer.stop();
    _pendingSearch.clear();
    if (wasPending) Q_EMIT searchPendingChanged();
    if (_viewmodel) _viewmodel->setSearch(QString());
    Q_EMIT searchApplied(QString());
}

void DocumentationCommandState::_applySearch() {
    // A single-shot timer is already inactive when its timeout arrives, so `searchPending` reads
    // false here.
    Q_EMIT searchPendingChanged();
    if (_viewmodel) _viewmodel->setSearch(_pendingSearch);
    Q_EMIT searchApplied(_pendingSearch);
}

void DocumentationCommandState::setFilter(int index) {
    if (_viewmodel) _viewmodel->setFilterIndex(index);
}
