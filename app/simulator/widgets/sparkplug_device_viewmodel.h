#pragma once

#include "app/simulator/engine/simulation_issue.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "app/simulator/widgets/sparkplug_metric_viewmodel.h"

// The Sparkplug device dialog's state: one form over its three tabs (node,
// metrics, advanced) and working copies of the metric lists, held outside
// the form on a deep copy of the device's source so that the given device
// is never changed. Metrics are kept by object: the metric dialog's result
// replaces the very metric it was opened on.
//
// Controls: "name", "nodes", "firstInstance", "groupId", "edgeNodeId",
// "primaryHost", "simulateHost", "scan", "aliases", "compress", "seed" and
// "devices" (groups of "id" and "count").
class SparkplugDeviceViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator dialogs")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* devicesArray READ devicesArray CONSTANT)
    Q_PROPERTY(bool newDevice READ newDevice CONSTANT)
    Q_PROPERTY(bool formValid READ formValid NOTIFY changed)
    Q_PROPERTY(QStringList issueTexts READ issueTexts NOTIFY changed)
    Q_PROPERTY(QString resolvedTopics READ resolvedTopics NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(int metricsRevision READ metricsRevision NOTIFY metricsChanged)

public:
    using MetricPtr = std::shared_ptr<SparkplugMetricSpec>;
    static constexpr int kMaxNameLength = 100;
    static constexpr int kMaxIdLength = 100;
    static constexpr int kMaxFirstInstance = 1000000;
    static constexpr int kMaxScanMs = 3600000;
    enum Tab { nodeTab = 0, metricsTab = 1, advancedTab = 2 };

    SparkplugDeviceViewmodel(SimulatedDevice device, Simulation simulation, bool newDevice, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    FormArray* devicesArray() const { return _devices; }
    bool newDevice() const { return _newDevice; }
    bool formValid() const { return _form->valid(); }
    int rowCount() const { return _devices->length(); }
    int metricsRevision() const { return _metricsRevision; }

    // The findings on the edited device while every control is valid.
    const std::vector<SimulationIssue>& issues() const;
    QStringList issueTexts() const;
    double rate() const;
    QString rateText() const;
    // The NBIRTH topic of the first edge node, " … " and that of the last.
    QString resolvedTopics() const;
    std::optional<int> tabWithErrors() const;
    Q_INVOKABLE int tabWithErrorsIndex() const { return tabWithErrors().value_or(-1); }

    std::optional<SimulatedDevice> save();
    // The JSON text of the saved device, or empty when it cannot be saved.
    Q_INVOKABLE QString saveJson();

    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void removeDevice(int index);
    // The list of a device row, or the node metrics for none.
    const std::vector<MetricPtr>& metrics(std::optional<int> row) const;
    void putMetric(std::optional<int> row, const SparkplugMetricSpec* old, SparkplugMetricSpec metric);
    void removeMetric(std::optional<int> row, const SparkplugMetricSpec* metric);
    QSet<QString> otherNames(std::optional<int> row, const SparkplugMetricSpec* metric) const;

    // For the screen, a row of -1 standing for the node metrics: the lines
    // of a list ({name, type, generator, unit, deadband, writable}), the
    // metric dialog's view model for the metric at an index (a new metric
    // for -1), storing its JSON result, and removing by index.
    Q_INVOKABLE QVariantList metricLines(int row) const;
    Q_INVOKABLE SparkplugMetricViewmodel* metricDialogViewmodel(int row, int index);
    Q_INVOKABLE void applyMetricJson(SparkplugMetricViewmodel* dialog, const QString& json);
    Q_INVOKABLE void removeMetricAt(int row, int index);

    // A deadband as the shortest text that reads back as it, a whole number with ".0".
    static QString deadbandText(double deadband);
    void dispose() override;

Q_SIGNALS:
    void rowsChanged();
    void metricsChanged();

private:
    const SimulatedDevice& _edited() const;
    QVariant _value(const QString& name, const QVariant& fallback = {}) const;
    FormGroup* _deviceGroup(const SparkplugDeviceSpec& definition);
    FormControl* _levelControl(const QString& value, AbstractControl* parent);
    QVariantMap _validateName(const AbstractControl& control) const;
    static QVariantMap _validateLevel(const AbstractControl& control);
    std::vector<MetricPtr>* _list(std::optional<int> row);
    void _changed();
    void _metricsChanged();

    SimulatedDevice _device;
    Simulation _simulation;
    bool _newDevice = false;
    FormGroup* _form = nullptr;
    FormArray* _devices = nullptr;
    std::vector<MetricPtr> _nodeMetrics;
    std::vector<std::vector<MetricPtr>> _deviceMetrics;
    int _metricsRevision = 0;
    QMetaObject::Connection _subscription;
    // What the current form gives, made on first use after each change.
    mutable std::optional<SimulatedDevice> _editedCache;
    mutable std::optional<std::vector<SimulationIssue>> _issues;
};
