/*
 * Holds the form state behind a dialog that saves buffered messages under a name. The note and the
 * error text are built anew on each read from the name, the two counts and the touched flag, so
 * one shared change signal is enough to refresh them. `errorOf` is the single validity rule:
 * `errorText` translates its answer, and `save` lets a name through only when that answer is
 * empty.
 */
#include "save_buffer_dialog_model.h"

#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>
#include <QVariantList>
#include <QVariantMap>

SaveBufferDialogModel::SaveBufferDialogModel(QObject* parent) : QObject(parent) {}

void SaveBufferDialogModel::setName(const QString& name) {
    // Stops here when a bound input field writes the same name back, so no further notification
    // follows.
    if (_name == name) return;
    _name = name;
    Q_EMIT changed();
}

void SaveBufferDialogModel::setMessageCount(qint64 count) {
    _messageCount = count;
    Q_EMIT changed();
}

void SaveBufferDialogModel::setDroppedCount(qint64 count) {
    _droppedCount = count;
    Q_EMIT changed();
}

QString SaveBufferDialogModel::grouped(qint64 count) {
    QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(count);
}

QString SaveBufferDialogModel::note() const {
    const VlmTranslator& tr = VlmTranslator::instance();
    // The count goes in twice: as a number for the plural, and as grouped text for display.
    QString text = tr.plural(QStringLiteral("savebufferdialog.note"), double(_messageCount), QVariantList{grouped(_messageCount)});
    if (_droppedCount != 0)
        text += QLatin1Char(' ') + tr.plural(QStringLiteral("savebufferdialog.dropped.note"), double(_droppedCount),
                                                       QVariantList{grouped(_droppedCount)});
    return text;
}

QString SaveBufferDialogModel::errorOf(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("required");
    // Counted in code points: a character outside the basic plane is one.
    if (name.toUcs4().size() > kMaxNameLength) return QStringLiteral("maxLength");
    return {};
}

QString SaveBufferDialogModel::errorText() const {
    if (!_touched) return {};
    const QString error = errorOf(_name);
    if (error.isEmpty()) return {};
    if (error == QLatin1String("required")) return VlmTranslator::instance().t(QStringLiteral("vlm.common.fieldrequired"));
    return VlmTranslator::instance().t(QStringLiteral("common.fieldcontenttolong.error"),
                                       QVariantMap{{QStringLiteral("requiredLength"), kMaxNameLength}});
}

bool SaveBufferDialogModel::save() {
    // Set before `changed` goes out, so that bindings re-reading `errorText` already see the error
    // of a first failed save.
    _touched = true;
    Q_EMIT changed();
    if (!errorOf(_name).isEmpty()) return false;
    Q_EMIT accepted(_name.trimmed());
    return true;
}
