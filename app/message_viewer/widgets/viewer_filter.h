#pragma once

#include "app/messages/message_filter.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

// The filter of a topic viewer as its command bar edits it: the mode, the
// regular-expression flag, the compiled filter and the error of a text that
// did not compile. Every change notifies.
class ViewerFilter : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")
    Q_PROPERTY(QString filterError READ filterErrorText NOTIFY changed)
    // The command bar's view of the mode, by name.
    Q_PROPERTY(QString filterModeName READ filterModeName NOTIFY changed)
    Q_PROPERTY(bool filterRegex READ filterRegex NOTIFY changed)

public:
    using VlmChangeNotifier::VlmChangeNotifier;

    MessageFilterMode filterMode() const { return _mode; }
    QString filterModeName() const { return kMessageFilterModeNames.name(_mode); }
    bool filterRegex() const { return _regex; }
    const MessageFilter* filter() const { return _filter.get(); }
    // The same filter for readers that keep it, to see when it is replaced.
    const std::shared_ptr<const MessageFilter>& sharedFilter() const { return _filter; }
    const std::optional<QString>& filterError() const { return _error; }
    QString filterErrorText() const { return _error.value_or(QString()); }
    // A given mode or flag replaces the stored one. A text that does not
    // compile leaves no filter and keeps its error; the views then show all.
    void setFilter(const QString& text, std::optional<MessageFilterMode> mode = std::nullopt,
                   std::optional<bool> regex = std::nullopt);
    // setFilter for the screens: a mode name that is none of the modes ("")
    // and a flag that is not a boolean (undefined) keep the current ones.
    Q_INVOKABLE void applyFilter(const QString& text, const QString& mode = QString(),
                                 const QVariant& regex = QVariant());

private:
    MessageFilterMode _mode = MessageFilterMode::topic;
    bool _regex = false;
    std::shared_ptr<const MessageFilter> _filter;
    std::optional<QString> _error;
};
