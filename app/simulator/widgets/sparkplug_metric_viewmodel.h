#pragma once

#include "app/model/simulation/sparkplug_source.h"
#include "app/simulator/widgets/generator_editor_model.h"

#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The Sparkplug metric dialog's state: name (not reserved, not taken by
// another metric of the same list), data type, unit, deadband, writability,
// and an editor of the metric's generator that offers neither template nor
// random image. A generator that cannot feed the chosen type blocks the save.
//
// Controls: "name", "type" (the type's code), "unit", "deadband", "writable".
class SparkplugMetricViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Sparkplug device dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(GeneratorEditorModel* generator READ generator CONSTANT)
    Q_PROPERTY(bool isNumber READ isNumber NOTIFY changed)
    Q_PROPERTY(bool generatorMismatch READ generatorMismatch NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
    Q_PROPERTY(QVariantList typeCodes READ typeCodes CONSTANT)

public:
    static constexpr int kMaxNameLength = 200;
    static constexpr int kMaxUnitLength = 40;

    // The types offered, in the order the dialog lists them.
    static const std::vector<SpbDataType>& offeredTypes();
    // What a new metric starts from.
    static SparkplugMetricSpec newMetric();

    SparkplugMetricViewmodel(std::optional<SparkplugMetricSpec> metric, QSet<QString> takenNames, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    GeneratorEditorModel* generator() const { return _generator; }
    bool editing() const { return _metric.has_value(); }
    SpbDataType type() const;
    bool isNumber() const;
    bool generatorMismatch() const;
    QString typeLabel() const;
    QStringList typeLabels() const;
    QVariantList typeCodes() const;

    std::optional<SparkplugMetricSpec> save();
    // The JSON text of the saved metric, or empty when something is invalid.
    Q_INVOKABLE QString saveJson();
    void dispose() override;

    // Where the device dialog stores what this dialog returns: the row
    // (none for the node metrics) and the metric it was opened on.
    std::optional<int> row;
    const SparkplugMetricSpec* original = nullptr;

private:
    std::optional<SparkplugMetricSpec> _metric;
    QSet<QString> _takenNames;
    FormGroup* _form = nullptr;
    GeneratorEditorModel* _generator = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
};
