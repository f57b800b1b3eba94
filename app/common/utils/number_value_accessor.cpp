/*
 * Turns a number into field text and back, leaving all but small whole numbers to DoubleText.
 */
#include "app/common/utils/number_value_accessor.h"

#include "app/common/utils/double_text.h"

#include <cmath>

QString NumberValueAccessor::modelToViewValue(std::optional<double> value) const {
    if (!value) return QString();
    const double v = *value;
    // The bound keeps the cast within long long; -0.0 also takes this branch and gives "0".
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
        return QString::number(static_cast<long long>(v));
    }
    return QString::fromStdString(DoubleText::toText(v));
}

std::optional<double> NumberValueAccessor::viewToModelValue(const std::optional<QString>& text) const {
    if (!text) return std::nullopt;
    QByteArray utf8 = text->toUtf8();
    utf8.replace(',', '.');
    return DoubleText::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}
