#pragma once

// The state behind the findings panel under the documentation editor: the
// counts of errors and warnings of the check's current checker, the topic
// filters it listens to, its findings as an incrementally updated list, and
// the panel's buttons (empty the list while the check goes on, export it as
// CSV, close the panel once the check is idle). It follows the check
// service's state and tick events; a row click hands the finding's
// documented path to the page's selection.

#include "app/documentation/widgets/finding_list_model.h"

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class CheckService;
class FileDialogs;

class FindingsPanelViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the documentation page")
    // A checker is there: the page shows the panel (with an open project).
    Q_PROPERTY(bool hasChecker READ hasChecker NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(int errorCount READ errorCount NOTIFY changed)
    Q_PROPERTY(int warningCount READ warningCount NOTIFY changed)
    Q_PROPERTY(int findingCount READ findingCount NOTIFY changed)
    // "Filters: a/#, b/+": the check's topic filters joined with ", ".
    Q_PROPERTY(QString filtersText READ filtersText NOTIFY changed)
    // What the list area says without findings; "" with findings.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(FindingListModel* findings READ findings CONSTANT)
    // The names of the checker's own rules, as the rule column shows them:
    // the column is made wide enough for the longest.
    Q_PROPERTY(QStringList ruleLabels READ ruleLabels CONSTANT)

public:
    using SelectCallback = std::function<void(const QString& path)>;

    // Without file dialogs, the program's (`FileDialogs::current`).
    explicit FindingsPanelViewmodel(CheckService& check, std::shared_ptr<FileDialogs> dialogs = nullptr,
                                    QObject* parent = nullptr);
    ~FindingsPanelViewmodel() override;

    // Called with the documented path of a clicked finding; the page sets it
    // to the documentation view model's selection.
    SelectCallback onSelect;

    bool hasChecker() const { return _hasChecker; }
    bool running() const { return _running; }
    int errorCount() const { return _errors; }
    int warningCount() const { return _warnings; }
    int findingCount() const { return _errors + _warnings; }
    QString filtersText() const { return _filtersText; }
    QString emptyText() const;
    bool canClear() const { return findingCount() > 0; }
    bool canExport() const { return findingCount() > 0 && !_exporting; }
    bool canClose() const { return !_running; }
    bool exporting() const { return _exporting; }
    FindingListModel* findings() const { return _list; }
    static QStringList ruleLabels();

    // Reads the check service again: counts, filters, state and the rows.
    // The service's state and tick events call it.
    void refresh();

    // Empties the findings while the check goes on.
    Q_INVOKABLE void clear();
    // Drops the checker with its findings (only while idle): the panel goes.
    Q_INVOKABLE void close();
    // The finding of a row leads to its documented node; a finding of a
    // topic that no node documents does nothing.
    Q_INVOKABLE void activate(int row);
    // Asks for a file and writes the findings there as CSV; says the path
    // written or the failure (`infoShown`, `errorShown`); a cancelled dialog
    // writes and says nothing. `context` is an item of the screen, whose QML
    // engine shows the platform's dialog.
    Q_INVOKABLE void exportFindings(QObject* context = nullptr);
    // The path written, or none when cancelled; a failed write throws.
    QCoro::Task<std::optional<QString>> exportCsv(QObject* context = nullptr);

    // The colour of a severity (0 error, 1 warning) for icons, and for text
    // on the window's background.
    Q_INVOKABLE QColor severityColor(int severity) const;
    Q_INVOKABLE QColor severityTextColor(int severity) const;

    void dispose() override;

Q_SIGNALS:
    void infoShown(const QString& text);
    void errorShown(const QString& text);
    // A finding's node was chosen (after `onSelect`).
    void selectRequested(const QString& path);

private:
    void _setExporting(bool exporting);

    CheckService* _check;
    std::shared_ptr<FileDialogs> _dialogs;
    FindingListModel* _list;
    QList<QMetaObject::Connection> _subscriptions;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    bool _hasChecker = false;
    bool _running = false;
    int _errors = 0;
    int _warnings = 0;
    QString _filtersText;
    bool _exporting = false;
};
