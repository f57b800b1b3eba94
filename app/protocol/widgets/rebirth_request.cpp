/*
 * Walks a rebirth request from the user's question to the closing message. The coroutine checks
 * the live view, asks through the given `confirm` when the view wants that, hands the nodes to the
 * view and turns its outcome into texts for `notify`. It can be suspended for as long as the
 * dialog is open, so what it learned of the live view before the question is checked again after
 * it.
 */
#include "app/protocol/widgets/rebirth_request.h"

#include "app/protocol/widgets/sparkplug_live_view.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>
#include <QStringList>

QString RebirthRequest::groupsText(const std::vector<SparkplugEdgeNode>& nodes) {
    QStringList groups;
    // Nodes in groups A, B and A give "A, B".
    for (const auto& node : nodes)
        if (!groups.contains(node.groupId())) groups << node.groupId();
    return groups.join(QStringLiteral(", "));
}

QString RebirthRequest::questionOf(const std::vector<SparkplugEdgeNode>& nodes) {
    const auto& t = VlmTranslator::instance();
    // One node is named in the question; several are only counted, with their groups listed.
    if (nodes.size() == 1) {
        return t.tr(QStringLiteral("sparkplug.rebirth.confirm.one"),
                    QVariantMap{{QStringLiteral("node"), nodes.front().edgeNodeId()},
                                {QStringLiteral("group"), groupsText(nodes)}});
    }
    return t.tr(QStringLiteral("sparkplug.rebirth.confirm.other"),
                QVariantMap{{QStringLiteral("count"), QString::number(nodes.size())},
                            {QStringLiteral("group"), groupsText(nodes)}});
}

QCoro::Task<> RebirthRequest::confirmAndSend(SparkplugLiveView* live, std::vector<SparkplugEdgeNode> nodes,
                                             Confirm confirm, Notify notify) {
    // The caller's raw pointer is guarded before the first suspension, because the view may be
    // destroyed while the dialog is open. Nodes and callbacks are taken by value, so they live in
    // the coroutine's frame.
    QPointer<SparkplugLiveView> vm(live);
    if (!vm || nodes.empty() || !vm->canRequestRebirth()) co_return;
    if (vm->confirmRebirth()) {
        std::optional<bool> dontAsk;
        try {
            auto asking = confirm(questionOf(nodes));
            dontAsk = co_await asking;
        } catch (...) {
            co_return;  // the dialog went away: nothing is sent
        }
        // No value means refused. A view that is gone or disposed by now must not be asked to
        // send.
        if (!dontAsk || !vm || vm->disposed()) co_return;
        if (*dontAsk) vm->setConfirmRebirth(false);
    }
    // The live view checks the source and the connection again.
    const auto outcome = vm->requestRebirth(nodes);
    const auto& t = VlmTranslator::instance();
    // Both messages can appear: if the second of three nodes fails, its error is shown first and
    // then a count of 2 sent.
    if (outcome.error) notify(t.tr(QStringLiteral("sparkplug.rebirth.failed"), QStringList{*outcome.error}), true);
    if (outcome.sent.empty()) co_return;
    // Only the nodes whose command went out are counted.
    if (outcome.sent.size() == 1)
        notify(t.tr(QStringLiteral("sparkplug.rebirth.sent.one"), QStringList{outcome.sent.front().edgeNodeId()}), false);
    else
        notify(t.tr(QStringLiteral("sparkplug.rebirth.sent.other"), QStringList{QString::number(outcome.sent.size())}),
               false);
}
