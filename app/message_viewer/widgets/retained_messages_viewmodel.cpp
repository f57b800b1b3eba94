/*
 * Scans for retained messages that match a filter, lets the user pick among the topics found and
 * clears the picked ones. A scan opens the scanner's connection only when it is not open, so later
 * scans and clears use the same one until dispose() closes it. Methods change the state, messages
 * or selection first and then notify the listeners, which read status text and rows afresh.
 * Scanning and confirming are coroutines, and the dialog may be closed while they wait, so they
 * check for that before going on.
 */
#include "app/message_viewer/widgets/retained_messages_viewmodel.h"

#include "app/common/utils/payload_decoding.h"
#include "app/message_viewer/retained_connection_lost_exception.h"
#include "app/project/project_manager.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/shell/yes_no_question.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>
#include <QRegularExpression>

// The filter "#" matches every topic except those that begin with "$".
RetainedMessagesViewmodel::RetainedMessagesViewmodel(QObject* parent)
    : RetainedMessagesViewmodel(QStringLiteral("#"), nullptr, {}, parent) {}

RetainedMessagesViewmodel::RetainedMessagesViewmodel(QString filter, ProjectManager* projectManager,
                                                     RetainedScanner::ConnectionFactory connectionFactory, QObject* parent)
    : VlmChangeNotifier(parent),
      _projectManager(projectManager ? projectManager : &ServiceRegistry::instance().get<ProjectManager>()),
      _filter(std::move(filter)),
      _scanner(std::make_unique<RetainedScanner>(std::move(connectionFactory))) {}

// Closes the scanner when nobody called dispose() before; the flag keeps the base from being
// disposed twice.
RetainedMessagesViewmodel::~RetainedMessagesViewmodel() {
    if (!_dialogClosed) dispose();
}

// Only the filter text changes: the messages found and _scannedFilter stay those of the last
// successful scan.
void RetainedMessagesViewmodel::setFilter(const QString& filter) {
    if (filter == _filter) return;
    _filter = filter;
    notifyListeners();
}

// Checks the trimmed text, the same that scan() passes on, so spaces alone count as an empty
// filter.
std::optional<QString> RetainedMessagesViewmodel::filterErrorKey() const {
    const QString trimmed = _filter.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("vlm.common.fieldrequired");
    const std::optional<FilterIssue> issue = MqttTopicFilters::validateFilter(trimmed);
    if (!issue) return std::nullopt;
    switch (*issue) {
    case FilterIssue::empty: return QStringLiteral("vlm.common.fieldrequired");
    case FilterIssue::shared: return QStringLiteral("retaineddialog.filter.shared.error");
    case FilterIssue::wildcardPosition:
    case FilterIssue::hasNull: return QStringLiteral("recorddialog.filter.wildcard.error");
    }
    return std::nullopt;
}

QString RetainedMessagesViewmodel::filterErrorText() const {
    // No error shows before the first attempt to scan, so a filter still being typed is not
    // marked.
    if (!_touched) return {};
    const std::optional<QString> key = filterErrorKey();
    return key ? VlmTranslator::instance().t(*key) : QString();
}

QCoro::Task<> RetainedMessagesViewmodel::scan() {
    // Turns null when this object is deleted during a wait; after a co_await it has to be asked
    // before any member is touched.
    QPointer<RetainedMessagesViewmodel> self(this);
    _touched = true;
    // A refused scan still notifies, because _touched may just have made the filter's error
    // visible.
    if (filterErrorKey() || busy() || _dialogClosed) {
        notifyListeners();
        co_return;
    }
    // Kept as a copy, since the filter may be edited while the scan waits.
    const QString filter = _filter.trimmed();
    // Only the outcome of the last run is reset. The old messages and selection stay until a scan
    // succeeds, so a failed one does not lose them.
    _errorText.reset();
    _clearError.clear();
    _clearedCount = 0;
    _foundCount = 0;
    _connectionLost = false;

    if (!_scanner->isOpen()) {
        _state = RetainedScanState::connecting;
        notifyListeners();
        std::exception_ptr failure;
        try {
            const std::shared_ptr<Project> project = _projectManager->currentProject();
            // Having no project takes the same way out as a connection that cannot be opened: the
            // failed state with this text as the reason.
            if (!project) throw StateError(QStringLiteral("No project is open"));
            co_await _scanner->open(project->mqttSettings);
        } catch (...) {
            // Only stored here, so that the check for a closed dialog comes first on success and
            // failure alike.
            failure = std::current_exception();
        }
        if (!self || _dialogClosed) co_return;
        if (failure) {
            _errorText = errorMessageOf(failure, QStringLiteral("Unknown error"));
            _state = RetainedScanState::failed;
            notifyListeners();
            co_return;
        }
    }

    _state = RetainedScanState::scanning;
    notifyListeners();
    QList<ReceivedMqttMessagePtr> found;
    bool lost = false;
    std::exception_ptr failure;
    // Holds the guarded pointer instead of `this`, so a count that arrives after deletion is
    // dropped.
    const RetainedScanner::CountCallback onCount = [self](int count) {
        if (!self) return;
        self->_foundCount = count;
        self->notifyListeners();
    };
    try {
        QCoro::Task<QList<ReceivedMqttMessagePtr>> scanning = _scanner->scan(filter, onCount);
        found = co_await scanning;
    } catch (const RetainedConnectionLostException&) {
        lost = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A dialog closed meanwhile notifies nobody: its base is disposed.
    if (!self) co_return;
    // A lost connection has its own status text and needs no _errorText; other failures show their
    // message.
    if (lost) {
        _connectionLost = true;
        _state = RetainedScanState::failed;
    } else if (failure) {
        _errorText = errorMessageOf(failure, QStringLiteral("Unknown error"));
        _state = RetainedScanState::failed;
    } else {
        _messages = found;
        _scannedFilter = filter;
        // Everything found starts out selected; nothing is carried over from the previous scan's
        // selection.
        _selectedTopics.clear();
        for (const ReceivedMqttMessagePtr& m : _messages) _selectedTopics.insert(m->topic);
        _state = RetainedScanState::done;
    }
    notifyListeners();
}

// The task is dropped on purpose: a QCoro task starts at once and runs on without an owner, and
// failures of the scan show in the status text.
void RetainedMessagesViewmodel::scanFromScreen() { scan(); }

void RetainedMessagesViewmodel::toggle(const QString& topic) {
    // Removing needs no look at the list, as a selected topic is a listed one.
    if (_selectedTopics.contains(topic)) {
        _selectedTopics.remove(topic);
    } else {
        bool listed = false;
        for (const ReceivedMqttMessagePtr& m : _messages) listed = listed || m->topic == topic;
        if (!listed) return;  // the selection only ever holds listed topics
        _selectedTopics.insert(topic);
    }
    notifyListeners();
}

void RetainedMessagesViewmodel::selectAll(bool value) {
    _selectedTopics.clear();
    if (value) {
        for (const ReceivedMqttMessagePtr& m : _messages) _selectedTopics.insert(m->topic);
    }
    notifyListeners();
}

// An empty list gives false, so "all selected" does not show when there is nothing to select.
bool RetainedMessagesViewmodel::allSelected() const {
    if (_messages.isEmpty()) return false;
    for (const ReceivedMqttMessagePtr& m : _messages)
        if (!_selectedTopics.contains(m->topic)) return false;
    return true;
}

// Walks the messages rather than the set, whose order is arbitrary, so the topics come in the
// order listed.
QStringList RetainedMessagesViewmodel::selectedTopics() const {
    QStringList topics;
    for (const ReceivedMqttMessagePtr& m : _messages)
        if (_selectedTopics.contains(m->topic)) topics.append(m->topic);
    return topics;
}

void RetainedMessagesViewmodel::clearSelected() {
    if (_selectedTopics.isEmpty() || busy()) return;
    const QStringList topics = selectedTopics();
    // Taken as all cleared unless the scanner reports otherwise. If "a" of a, b and c was cleared
    // before a failure, "a" leaves the list, b and c stay selected, and the count rises by 1.
    QStringList cleared = topics;
    _clearError.clear();
    try {
        _scanner->clear(topics);
    } catch (const RetainedClearException& e) {
        cleared = e.cleared;
        _clearError = VlmTranslator::instance().t(QStringLiteral("retaineddialog.clear.failed"),
                                                  QVariantList{e.failedTopic, e.message()});
    }
    const QSet<QString> gone(cleared.begin(), cleared.end());
    _messages.removeIf([&](const ReceivedMqttMessagePtr& m) { return gone.contains(m->topic); });
    for (const QString& topic : cleared) _selectedTopics.remove(topic);
    // Adds up over several clears; the next scan sets it back to 0.
    _clearedCount += static_cast<int>(cleared.size());
    // After a failure the rest stays selected, ready for another try.
    if (_clearError.isEmpty()) _selectedTopics.clear();
    notifyListeners();
}

QCoro::Task<> RetainedMessagesViewmodel::confirmAndClearSelected() {
    if (_selectedTopics.isEmpty() || busy()) co_return;
    QPointer<RetainedMessagesViewmodel> self(this);
    const QString question = VlmTranslator::instance().plural(QStringLiteral("retaineddialog.clear.confirm"), selectedCount());
    const std::optional<bool> answer = co_await askYesNo(question);
    // An unanswered question counts as a no. `self` is tested first, as _dialogClosed may be read
    // only while the object lives.
    if (!self || _dialogClosed || answer != std::optional<bool>(true)) co_return;
    // Checks the selection and busy() once more, since both may have changed while the question
    // was open.
    clearSelected();
}

void RetainedMessagesViewmodel::confirmClearFromScreen() { confirmAndClearSelected(); }

QString RetainedMessagesViewmodel::statusText() const {
    VlmTranslator& t = VlmTranslator::instance();
    QString text;
    switch (_state) {
    case RetainedScanState::idle: return {};
    case RetainedScanState::connecting: return t.t(QStringLiteral("retaineddialog.connecting"));
    case RetainedScanState::scanning: return t.plural(QStringLiteral("retaineddialog.scanning"), _foundCount);
    case RetainedScanState::done:
        if (_messages.isEmpty()) {
            text = t.t(QStringLiteral("retaineddialog.none"), QVariantList{_scannedFilter});
        } else {
            text = t.plural(QStringLiteral("retaineddialog.found"), static_cast<double>(_messages.size()),
                            QVariantMap{{QStringLiteral("filter"), _scannedFilter}});
        }
        if (_clearedCount != 0) text += QLatin1Char(' ') + t.plural(QStringLiteral("retaineddialog.cleared"), _clearedCount);
        // A failed clear leaves the state at done, so its text follows the number found and the
        // number cleared.
        if (!_clearError.isEmpty()) text += QLatin1Char(' ') + _clearError;
        return text;
    case RetainedScanState::failed:
        if (_connectionLost) return t.t(QStringLiteral("retaineddialog.lost"));
        return t.t(QStringLiteral("retaineddialog.failed"), QVariantList{_errorText.value_or(QString())});
    }
    return {};
}

// The clear error is asked separately, because clearing does not change the scan state.
bool RetainedMessagesViewmodel::statusIsError() const {
    return _state == RetainedScanState::failed || !_clearError.isEmpty();
}

QVariantList RetainedMessagesViewmodel::rows() const {
    QVariantList rows;
    rows.reserve(_messages.size());
    for (const ReceivedMqttMessagePtr& m : _messages) {
        rows.append(QVariantMap{{QStringLiteral("topic"), m->topic},
                                {QStringLiteral("preview"), preview(m->payload)},
                                {QStringLiteral("size"), QString::number(m->payload.size()) + QStringLiteral(" B")},
                                {QStringLiteral("selected"), _selectedTopics.contains(m->topic)}});
    }
    return rows;
}

// Text is shown with each run of white space, line ends included, as one space, so that it fits on
// one line.
QString RetainedMessagesViewmodel::preview(const QByteArray& payload) {
    if (PayloadDecoding::isUtf8(payload)) {
        static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
        QString text = QString::fromUtf8(payload).replace(whiteSpace, QStringLiteral(" "));
        // Cut at 120 characters, never inside a surrogate pair.
        if (text.size() > 120) {
            // size() counts UTF-16 units, the cut counts code points: 70 emoji of two units each
            // make 140 units but only 70 code points, and stay whole.
            const QList<uint> codePoints = text.toUcs4();
            if (codePoints.size() > 120) text = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 120);
        }
        return text;
    }
    // Bytes that are no UTF-8 show as hex, at most the first 24: FF 00 becomes "ff 00".
    return QString::fromLatin1(payload.left(24).toHex(' '));
}

void RetainedMessagesViewmodel::dispose() {
    if (_dialogClosed) return;
    // Set before the scanner is closed, so that whatever resumes because of it already finds the
    // dialog closed.
    _dialogClosed = true;
    _scanner->close();
    VlmChangeNotifier::dispose();
}
