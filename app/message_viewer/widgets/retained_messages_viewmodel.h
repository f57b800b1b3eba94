#pragma once

#include "app/message_viewer/retained_scan_state.h"
#include "app/message_viewer/retained_scanner.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class ProjectManager;

// The retained-messages dialog: scans the retained messages under a topic
// filter over a side connection of its own, lists them one per topic, and
// clears the chosen ones by publishing empty retained messages on that same
// connection. The connection lives from the first scan until `dispose`.
class RetainedMessagesViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    // The filter's error text once the field was touched, "" otherwise.
    Q_PROPERTY(QString filterError READ filterErrorText NOTIFY changed)
    // "idle", "connecting", "scanning", "done" or "failed".
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
    // Maps of "topic", "preview", "size" (as shown) and "selected".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(int foundCount READ foundCount NOTIFY changed)
    Q_PROPERTY(int clearedCount READ clearedCount NOTIFY changed)
    // Why the last clear stopped half-way, "" when it did not.
    Q_PROPERTY(QString clearError READ clearError NOTIFY changed)

public:
    // For the screen: the filter "#", the registry's project manager.
    explicit RetainedMessagesViewmodel(QObject* parent = nullptr);
    RetainedMessagesViewmodel(QString filter, ProjectManager* projectManager,
                              RetainedScanner::ConnectionFactory connectionFactory = {}, QObject* parent = nullptr);
    ~RetainedMessagesViewmodel() override;

    QString filter() const { return _filter; }
    void setFilter(const QString& filter);
    // The translation key of the filter's first error, whether touched or not.
    std::optional<QString> filterErrorKey() const;
    QString filterErrorText() const;
    bool touched() const { return _touched; }

    RetainedScanState state() const { return _state; }
    QString stateName() const { return kRetainedScanStateNames.name(_state); }
    bool busy() const { return _state == RetainedScanState::connecting || _state == RetainedScanState::scanning; }

    // Scans the filter: connects first when the side connection is not up.
    // Never fails; does nothing while a scan connects or runs, or when the
    // filter is not valid.
    QCoro::Task<> scan();
    Q_INVOKABLE void scanFromScreen();

    const QList<ReceivedMqttMessagePtr>& messages() const { return _messages; }
    int messageCount() const { return static_cast<int>(_messages.size()); }
    Q_INVOKABLE void toggle(const QString& topic);
    Q_INVOKABLE void selectAll(bool value);
    Q_INVOKABLE bool isSelected(const QString& topic) const { return _selectedTopics.contains(topic); }
    int selectedCount() const { return static_cast<int>(_selectedTopics.size()); }
    bool allSelected() const;
    // The selected topics in list order.
    QStringList selectedTopics() const;

    // Clears the selected topics without asking. When clearing stops
    // half-way, only the topics cleared before it leave the list and the
    // selection, and `clearError` says why.
    void clearSelected();
    // Asks first (yes/no); only a yes clears.
    QCoro::Task<> confirmAndClearSelected();
    Q_INVOKABLE void confirmClearFromScreen();

    int foundCount() const { return _foundCount; }
    int clearedCount() const { return _clearedCount; }
    const std::optional<QString>& errorText() const { return _errorText; }
    bool connectionLost() const { return _connectionLost; }
    QString scannedFilter() const { return _scannedFilter; }
    QString clearError() const { return _clearError; }

    QString statusText() const;
    bool statusIsError() const;
    QVariantList rows() const;

    // A payload on one line: valid UTF-8 with runs of white space as one
    // blank, at most 120 characters; other bytes as hex, the first 24.
    static QString preview(const QByteArray& payload);

    RetainedScanner& scanner() { return *_scanner; }

    // Ends a running scan, closes the side connection, then notifies nobody.
    void dispose() override;

private:
    ProjectManager* _projectManager;
    QString _filter;
    bool _touched = false;
    std::unique_ptr<RetainedScanner> _scanner;
    RetainedScanState _state = RetainedScanState::idle;
    QList<ReceivedMqttMessagePtr> _messages;
    QSet<QString> _selectedTopics;
    int _foundCount = 0;
    int _clearedCount = 0;
    std::optional<QString> _errorText;
    bool _connectionLost = false;
    bool _dialogClosed = false;
    QString _scannedFilter;
    QString _clearError;
};
