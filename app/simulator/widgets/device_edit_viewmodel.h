#pragma once

#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The generated-device dialog's form: the name (unique in the simulation,
// compared trimmed and case-blind, the edited device left out), the instance
// count and the first instance number; and what the edited device's topics
// will publish to with the typed values, and at what rate.
class DeviceEditViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the device dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(QStringList resolvedTopics READ resolvedTopics NOTIFY changed)
    Q_PROPERTY(double rate READ rate NOTIFY changed)
    Q_PROPERTY(bool hasTopicsWithoutInstance READ hasTopicsWithoutInstance NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(bool showsTopics READ showsTopics CONSTANT)

public:
    static constexpr int kMaxNameLength = 100;

    DeviceEditViewmodel(std::optional<SimulatedDevice> device, Simulation simulation, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    QString name() const;
    qint64 instanceCount() const;
    qint64 firstInstance() const;
    // None when the typed numbers leave 64 bits (the first instance's field
    // refuses them).
    std::optional<qint64> lastInstance() const { return SimulatedDevice::lastInstanceOf(firstInstance(), instanceCount()); }
    QStringList resolvedTopics() const;
    double rate() const;
    bool hasTopicsWithoutInstance() const;
    // `rate` as the simulator writes rates ("10 msg/s").
    QString rateText() const;
    bool editing() const { return _device.has_value(); }
    // An existing device with at least one topic: the dialog shows where it publishes.
    bool showsTopics() const { return _device && !_device->topics.empty(); }
    std::optional<SimulatedDevice> save();
    // The JSON text of the saved device, or empty when the form is invalid.
    Q_INVOKABLE QString saveJson();
    void dispose() override;

    // "Device n": n from the device count + 1 up to the first name not taken.
    static QString newName(const Simulation& simulation);

private:
    std::optional<SimulatedDevice> _device;
    Simulation _simulation;
    FormGroup* _form = nullptr;
    QMetaObject::Connection _subscription;
};
