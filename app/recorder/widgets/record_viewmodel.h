#pragma once

#include "app/mqtt/mqtt_settings.h"
#include "app/model/recording/covered_filter.h"
#include "app/model/recording/recorder_config.h"
#include "app/model/recording/recorder_mode.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The form of the record dialog: one control per setting of a recording,
// validated as typed, with the controls of the mode not chosen (normal or
// flight recorder) disabled but keeping their values; the hints that the
// filters give; and the new configuration on saving.
//
// Controls: "name", "filters" (rows of "filter", "qos" by name, "exclude"),
// "mode" (by name), "startWhen", "preRoll", "stopWhen", "postRoll",
// "duration", "maxMessages", "maxSizeMb" (normal mode); "window",
// "memoryMb", "saveWhen", "savePostRoll", "maxSaves" (flight recorder);
// "maxPayloadKb", "snapshot" (both). Durations are typed texts such as
// "90s", "15m" or "1h30m"; numbers are whole numbers typed as text.
class RecordViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form NOTIFY changed)
    Q_PROPERTY(FormArray* filters READ filters NOTIFY changed)
    Q_PROPERTY(bool isFlightRecorder READ isFlightRecorder NOTIFY changed)
    Q_PROPERTY(QString broker READ broker NOTIFY changed)
    Q_PROPERTY(QString protocolText READ protocolText NOTIFY changed)
    Q_PROPERTY(bool hasRootWildcard READ hasRootWildcard NOTIFY changed)
    // The translated hints about covered filters, in order.
    Q_PROPERTY(QStringList coveredHints READ coveredHints NOTIFY changed)
    Q_PROPERTY(bool noInclude READ noInclude NOTIFY changed)

public:
    static constexpr int kMaxNameLength = 100;
    static constexpr qint64 kMaxPreRollSeconds = 600;
    static constexpr qint64 kMiB = 1'048'576;

    // For the screens: `load` gives it its configuration.
    explicit RecordViewmodel(QObject* parent = nullptr);
    RecordViewmodel(const RecorderConfig& initial, MqttSettings settings, QObject* parent = nullptr);
    ~RecordViewmodel() override;

    // Builds the form from a configuration in its JSON form and the broker's
    // address and protocol.
    Q_INVOKABLE void load(const QString& configJson, const QString& host, int port, bool mqtt5);

    FormGroup* form() const { return _form; }
    FormArray* filters() const { return _filters; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;
    // The control `name` of filter row `row`.
    Q_INVOKABLE AbstractControl* rowControl(int row, const QString& name) const;

    Q_INVOKABLE void addFilter();
    Q_INVOKABLE void removeFilter(int index);
    void setMode(RecorderMode mode);
    Q_INVOKABLE void setModeName(const QString& name);
    bool isFlightRecorder() const;

    QString broker() const;
    QString protocolText() const;
    bool hasRootWildcard() const;
    QList<CoveredFilter> coveredFilters() const;
    QStringList coveredHints() const;
    bool noInclude() const;

    // The configuration that the form describes, or none (every error then
    // shows) when a control of the chosen mode is invalid. A control of the
    // other mode holding a value that does not read gives that setting's
    // default.
    std::optional<RecorderConfig> save();
    // The same as the JSON text of the configuration; empty when invalid.
    Q_INVOKABLE QString saveJson();

    void dispose() override;

    // "90s", "2m", "90m", "2h"; "0s" for 0.
    static QString compact(qint64 seconds);
    // The whole seconds of a typed duration; none when empty or unreadable.
    static std::optional<qint64> wholeSeconds(const QString& text);
    // A typed whole number; none when empty or not a whole number.
    static std::optional<qint64> wholeNumber(const QVariant& value);

private:
    void _build(const RecorderConfig& initial);
    FormGroup* _filterRow(const RecorderFilter& filter);
    void _applyMode();
    QList<RecorderFilter> _enteredFilters() const;
    QString _text(const QString& name) const;
    void _watch(AbstractControl* control);

    MqttSettings _settings;
    FormGroup* _form = nullptr;
    FormArray* _filters = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
};
