/*
 * Joins the confirmation coroutine to a screen through signals. `request` parses the node texts
 * and starts `run`, which emits `confirmationNeeded` and sleeps until `answer` emits `answered`;
 * results leave through `snack`. The requester may be destroyed in between, so the coroutine holds
 * it by QPointer only.
 */
#include "app/protocol/widgets/rebirth_requester.h"

#include "app/protocol/widgets/rebirth_request.h"
#include "app/protocol/sparkplug/sparkplug_commands.h"

#include <QCoro/QCoroSignal>

namespace {

QCoro::Task<> run(QPointer<RebirthRequester> self, QPointer<SparkplugLiveView> vm,
                  std::vector<SparkplugEdgeNode> nodes) {
    // This lambda is itself a coroutine that reads `self` from its closure, so the std::function
    // has to outlive the wait for the answer.
    const RebirthRequest::Confirm confirm = [self](QString question) -> QCoro::Task<std::optional<bool>> {
        if (!self) co_return std::nullopt;
        Q_EMIT self->confirmationNeeded(question);
        auto reply = co_await qCoro(self.data(), &RebirthRequester::answered);
        if (!self) co_return std::nullopt;
        const auto [confirmed, dontAsk] = reply;
        if (!confirmed) co_return std::nullopt;
        co_return dontAsk;
    };
    const RebirthRequest::Notify notify = [self](const QString& text, bool error) {
        if (self) Q_EMIT self->snack(text, error);
    };
    try {
        co_await RebirthRequest::confirmAndSend(vm.data(), std::move(nodes), confirm, notify);
    } catch (const std::exception& e) {
        // No one awaits `run`, so an exception is reported here or nowhere.
        notify(QString::fromUtf8(e.what()), true);
    }
}

}  // namespace

void RebirthRequester::request(const QStringList& edgeNodes) {
    std::vector<SparkplugEdgeNode> nodes;
    for (const QString& text : edgeNodes) {
        // The first slash splits the text: "plant/line1" gives group "plant" and node "line1". A
        // text with no slash, or with nothing before it, is skipped.
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        if (slash <= 0) continue;
        nodes.emplace_back(text.left(slash), text.mid(slash + 1));
    }
    // The returned task is dropped on purpose; a QCoro task starts at once and runs on without its
    // handle.
    run(QPointer<RebirthRequester>(this), _sparkplugView, std::move(nodes));
}

void RebirthRequester::requestForTopic(const QString& topic) {
    if (const auto node = SparkplugCommands::edgeNodeOf(topic)) request({node->toString()});
}

void RebirthRequester::answer(bool confirmed, bool dontAsk) { Q_EMIT answered(confirmed, dontAsk); }
