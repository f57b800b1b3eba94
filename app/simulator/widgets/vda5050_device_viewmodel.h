#pragma once

#include "app/simulator/engine/simulation_issue.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

// The VDA 5050 device dialog's form over one fleet: robots, version, ids and
// layout on the robots tab; orders, driving, messages and the version 3
// features on the simulation tab. It never changes the given device: `save`
// builds a new one with the same id.
class Vda5050DeviceViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the VDA 5050 device dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool newDevice READ newDevice CONSTANT)
    Q_PROPERTY(bool formValid READ formValid NOTIFY changed)
    Q_PROPERTY(QVariantList issueRows READ issueRows NOTIFY changed)
    Q_PROPERTY(QString resolvedTopics READ resolvedTopics NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QStringList versionLabels READ versionLabels CONSTANT)

public:
    static constexpr int kRobotsTab = 0;
    static constexpr int kSimulationTab = 1;

    Vda5050DeviceViewmodel(SimulatedDevice device, Simulation simulation, bool newDevice, QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    bool newDevice() const { return _newDevice; }
    bool formValid() const { return _form->valid(); }

    // The findings of the edited device while every field is valid.
    std::vector<SimulationIssue> issues() const;
    QVariantList issueRows() const;
    double rate() const;
    QString rateText() const;
    // The state topic of the first robot, " … " and that of the last.
    QString resolvedTopics() const;
    // The tab to show after a refused save; -1 when none.
    Q_INVOKABLE int tabWithErrors() const;
    // "VDA 5050 2.1.0", "VDA 5050 3.0.0": the drop-down's entries (values "v2", "v3").
    QStringList versionLabels() const;

    std::optional<SimulatedDevice> save();
    // The JSON text of the saved device, or empty when refused.
    Q_INVOKABLE QString saveJson();
    void dispose() override;

    // The device the form describes, built afresh.
    SimulatedDevice edited() const;

private:
    void _add(const QString& name, const QVariant& value, std::vector<Validator> rules);
    std::optional<qint64> _whole(const QString& name) const;
    double _real(const QString& name, double fallback) const;
    void _onVersionChanged();
    void _enableV3Fields(bool v3);

    SimulatedDevice _device;
    Simulation _simulation;
    bool _newDevice;
    FormGroup* _form = nullptr;
    QMetaObject::Connection _subscription;
    QMetaObject::Connection _versionSubscription;
};
