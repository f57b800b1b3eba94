#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class DocumentationViewmodel;

// The documentation tab's command bar: which of its controls are enabled,
// the status texts of a running discovery and check with their progress
// and finding counts, read from the tab's view model on each of its
// notifications (a running discovery or check ticks once a second), and
// the search field's pending search: each change of the text restarts the
// one timer, and when it fires the view model searches that text.
class DocumentationCommandState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the documentation page")
    Q_PROPERTY(bool projectOpen READ projectOpen NOTIFY changed)
    Q_PROPERTY(bool discoverEnabled READ discoverEnabled NOTIFY changed)
    Q_PROPERTY(bool discovering READ discovering NOTIFY changed)
    Q_PROPERTY(QString discoveryStatus READ discoveryStatus NOTIFY changed)
    // -1 while the run has no measurable end.
    Q_PROPERTY(double discoveryProgress READ discoveryProgress NOTIFY changed)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString checkStatus READ checkStatus NOTIFY changed)
    Q_PROPERTY(int errorCount READ errorCount NOTIFY changed)
    Q_PROPERTY(int warningCount READ warningCount NOTIFY changed)
    Q_PROPERTY(bool importEnabled READ importEnabled NOTIFY changed)
    Q_PROPERTY(bool reviewShown READ reviewShown NOTIFY changed)
    Q_PROPERTY(int filter READ filter NOTIFY changed)
    Q_PROPERTY(bool searchPending READ searchPending NOTIFY searchPendingChanged)

public:
    static constexpr int kSearchDelayMs = 300;

    explicit DocumentationCommandState(DocumentationViewmodel* viewmodel, QObject* parent = nullptr);

    bool projectOpen() const;
    bool discoverEnabled() const;
    bool discovering() const;
    QString discoveryStatus() const;
    double discoveryProgress() const;
    bool checkEnabled() const;
    bool checking() const;
    QString checkStatus() const;
    int errorCount() const;
    int warningCount() const;
    bool importEnabled() const;
    bool reviewShown() const;
    int filter() const;
    bool searchPending() const { return _searchTimer.isActive(); }

    // A change of the search field's text: the pending search, if any, is
    // dropped and this text searched once the field rests for 300 ms.
    Q_INVOKABLE void searchTextChanged(const QString& text);
    // The clear button: the search ends at once.
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void setFilter(int index);

    // Whole minutes (not wrapped into hours), ":", seconds, both at least
    // two digits: 75 min 5 s read "75:05".
    static QString elapsedText(qint64 micros);

Q_SIGNALS:
    void changed();
    void searchPendingChanged();
    // The view model was given a search (once per pause in typing).
    void searchApplied(const QString& text);

private:
    void _applySearch();

    QPointer<DocumentationViewmodel> _viewmodel;
    QTimer _searchTimer;
    QString _pendingSearch;
};
