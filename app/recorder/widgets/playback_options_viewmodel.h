#pragma once

#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>

// The form of the playback options dialog for one recording: speed, loop,
// range, the shortening of pauses, topic rewrites, the retained snapshot,
// the retain flag, the QoS and the MQTT 5 properties, with the publish rate
// the options would cause and a preview of the first rewritten topic. It
// changes nothing itself: `save` gives the new options.
//
// Controls: "speed" (number), "loop", "from", "to", "gaps" (typed
// durations), "remaps" (rows of "remapFrom" and "remapTo"), "snapshot" and
// "retain" (by name), "qos" (-1 as recorded, else 0 to 2), "properties".
class PlaybackOptionsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that opens the dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* remaps READ remaps CONSTANT)
    Q_PROPERTY(QString recordingName READ recordingName CONSTANT)
    // The speeds offered, in order, and their labels.
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    Q_PROPERTY(QString estimateText READ estimateText NOTIFY changed)
    // "topic → rewritten topic"; empty when no topic plays.
    Q_PROPERTY(QString remapPreviewText READ remapPreviewText NOTIFY changed)

public:
    PlaybackOptionsViewmodel(RecordingInfo recording, PlaybackOptions options, bool offerMaxSpeed, double rateBudget,
                             QObject* parent = nullptr);
    ~PlaybackOptionsViewmodel() override;

    FormGroup* form() const { return _form; }
    FormArray* remaps() const { return _remaps; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    Q_INVOKABLE AbstractControl* remapControl(int row, const QString& name) const;
    QString recordingName() const { return _recording.footer.name; }
    QVariantList speeds() const;
    QStringList speedLabels() const;

    Q_INVOKABLE void addRemap();
    Q_INVOKABLE void removeRemap(int index);

    // (peak, average) in messages per second of the options the form describes.
    std::pair<double, double> estimate() const;
    QString estimateText() const;
    // The first topic that plays and its rewritten topic.
    std::optional<std::pair<QString, QString>> remapPreview() const;
    QString remapPreviewText() const;

    // Every error shows; the options the form describes, or none when invalid.
    std::optional<PlaybackOptions> save();
    // The same as the JSON text of the options; empty when invalid.
    Q_INVOKABLE QString saveJson();

    void dispose() override;

    // 5,400,000,000 → "1h30m", 90,500,000 → "1m30s", 400,000 → "0s"; none → "".
    static QString _text(std::optional<qint64> micros);
    // A typed duration in microseconds; none when empty or unreadable.
    static std::optional<qint64> _micros(const QString& text);

private:
    FormGroup* _remapGroup(const QString& from, const QString& to);
    PlaybackOptions _current() const;

    RecordingInfo _recording;
    PlaybackOptions _options;
    double _rateBudget;
    bool _offerMaxSpeed;
    FormGroup* _form = nullptr;
    FormArray* _remaps = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
};
