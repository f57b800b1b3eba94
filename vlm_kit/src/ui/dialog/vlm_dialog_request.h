#pragma once

#include "vlm_kit/src/ui/dialog/base_dialog_type.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class QQmlComponent;

// What a caller asks of the standard dialog. Exactly one of `message` and
// `content` is given; `content` wins.
struct VlmDialogRequest {
    enum class Action { Default, None, Custom };

    int type = BaseDialogType::Form;
    // The header's text, already translated; the kind's default title otherwise.
    std::optional<QString> title;
    // The header icon's code point (0 for none); the kind's icon otherwise.
    std::optional<int> icon;
    // Markdown text of the body.
    QString message;
    // The body as a QML component, with initial properties.
    QQmlComponent* content = nullptr;
    QVariantMap contentProperties;
    // Default: completes with true. None: the primary button is disabled.
    Action action = Action::Default;
    std::function<QCoro::Task<QVariant>()> onConfirmPressed;
    bool showCancel = false;
    std::optional<double> width;
    // Whether a click outside closes the dialog with no value.
    bool barrierDismissible = true;

    VlmDialogRequest& withConfirm(std::function<QCoro::Task<QVariant>()> action) {
        onConfirmPressed = std::move(action);
        this->action = Action::Custom;
        return *this;
    }
};
