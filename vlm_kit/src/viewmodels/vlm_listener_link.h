#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QObject>
#include <utility>

// A panel's one listener on a change notifier: `listen` hears a notifier
// (none: nothing) and stops hearing the one before; destroying the link
// stops it too. The listener runs in `context` and ends with it.
//
//     _link.listen(viewModel, this, &Presenter::refresh);
class VlmListenerLink {
public:
    VlmListenerLink() = default;
    VlmListenerLink(const VlmListenerLink&) = delete;
    VlmListenerLink& operator=(const VlmListenerLink&) = delete;
    ~VlmListenerLink() { reset(); }

    template <typename Context, typename Listener>
    void listen(VlmChangeNotifier* notifier, Context* context, Listener&& listener) {
        reset();
        if (!notifier || notifier->disposed()) return;
        _connection = QObject::connect(notifier, &VlmChangeNotifier::changed, context, std::forward<Listener>(listener));
    }

    // Hears nothing any more.
    void reset() {
        QObject::disconnect(_connection);
        _connection = {};
    }

    // Whether a notifier is heard (until it is disposed or destroyed).
    bool listening() const { return bool(_connection); }

private:
    QMetaObject::Connection _connection;
};
