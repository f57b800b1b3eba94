#pragma once

#include "app/model/documentation/observed_topic.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

class DocumentationViewmodel;
Q_MOC_INCLUDE("app/documentation/widgets/documentation_viewmodel.h")
class ObservedChipModel;
Q_MOC_INCLUDE("app/documentation/widgets/observed_chip_model.h")

// The texts of the observed panel for one node's facts.
struct ObservedFacts {
    QString sourceLine;
    // One {label, value, second} per tile (label a translation key).
    QVariantList tiles;
    bool hasSpread = false;
    QString minText;
    QString maxText;
    // One {name, values} per parameter, in the facts' order.
    QVariantList parameters;
    // "name 33 %" per user property.
    QStringList userProperties;
    bool hasLastPayload = false;
    QString lastPayload;  // at most 10 lines
    QString lastPayloadLine;

    static ObservedFacts of(const ObservedTopic& observed);
    // "9.50" below 10, else whole.
    static QString rate(double rate);
    // count × 100 / messages, the fraction dropped; 0 without messages.
    static qint64 share(qint64 count, qint64 messages) { return messages <= 0 ? 0 : count * 100 / messages; }
};

// What the page's observed panel shows: the facts of the selected node of
// the documentation view model, while the panel is on and the node has them.
class ObservedPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DocumentationViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY viewmodelChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool hasFacts READ hasFacts NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool hasSpread READ hasSpread NOTIFY changed)
    Q_PROPERTY(QString minText READ minText NOTIFY changed)
    Q_PROPERTY(QString maxText READ maxText NOTIFY changed)
    Q_PROPERTY(double p10Ms READ p10Ms NOTIFY changed)
    Q_PROPERTY(double p90Ms READ p90Ms NOTIFY changed)
    Q_PROPERTY(double medianMs READ medianMs NOTIFY changed)
    Q_PROPERTY(double maxMs READ maxMs NOTIFY changed)
    Q_PROPERTY(QVariantList parameters READ parameters NOTIFY changed)
    Q_PROPERTY(QStringList userProperties READ userProperties NOTIFY changed)
    // The chips, as list models kept across changes of the facts.
    Q_PROPERTY(int parameterCount READ parameterCount NOTIFY changed)
    Q_PROPERTY(QStringList parameterNames READ parameterNames NOTIFY changed)
    Q_PROPERTY(ObservedChipModel* userPropertyChips READ userPropertyChips CONSTANT)
    Q_PROPERTY(bool hasLastPayload READ hasLastPayload NOTIFY changed)
    Q_PROPERTY(QString lastPayload READ lastPayload NOTIFY changed)
    Q_PROPERTY(QString lastPayloadLine READ lastPayloadLine NOTIFY changed)

public:
    explicit ObservedPanelModel(QObject* parent = nullptr);

    DocumentationViewmodel* viewmodel() const;
    void setViewmodel(DocumentationViewmodel* viewmodel);
    // Facts given directly (the page's tests and screenshots).
    void setFacts(const std::optional<ObservedTopic>& observed);

    bool shown() const;
    bool hasFacts() const { return _observed.has_value(); }
    QString sourceLine() const { return _facts.sourceLine; }
    QVariantList tiles() const { return _facts.tiles; }
    bool hasSpread() const { return _facts.hasSpread; }
    QString minText() const { return _facts.minText; }
    QString maxText() const { return _facts.maxText; }
    // -1 when absent.
    double p10Ms() const { return _ms(&ObservedInterval::p10Ms); }
    double p90Ms() const { return _ms(&ObservedInterval::p90Ms); }
    double medianMs() const { return _ms(&ObservedInterval::medianMs); }
    double maxMs() const { return _ms(&ObservedInterval::maxMs); }
    QVariantList parameters() const { return _facts.parameters; }
    QStringList userProperties() const { return _facts.userProperties; }
    int parameterCount() const { return int(_facts.parameters.size()); }
    QStringList parameterNames() const { return _parameterNames; }
    ObservedChipModel* userPropertyChips() const { return _userPropertyChips; }
    // The values of the parameter at `index` (a model with no rows past the last).
    Q_INVOKABLE ObservedChipModel* parameterChips(int index);
    bool hasLastPayload() const { return _facts.hasLastPayload; }
    QString lastPayload() const { return _facts.lastPayload; }
    QString lastPayloadLine() const { return _facts.lastPayloadLine; }

    Q_INVOKABLE void close();

Q_SIGNALS:
    void viewmodelChanged();
    void changed();

private:
    void _refresh();
    void _updateChips();
    double _ms(std::optional<qint64> ObservedInterval::*field) const;

    QPointer<DocumentationViewmodel> _viewmodel;
    QMetaObject::Connection _subscription;
    std::optional<ObservedTopic> _observed;
    ObservedFacts _facts;
    bool _direct = false;
    QStringList _parameterNames;
    std::vector<ObservedChipModel*> _parameterChips;
    ObservedChipModel* _userPropertyChips = nullptr;
};

// The spread of the intervals between messages on a log scale: a track,
// the band from p10 to p90 and the median mark.
class ObservedIntervalStrip : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double p10Ms MEMBER _p10 NOTIFY geometryValuesChanged)
    Q_PROPERTY(double p90Ms MEMBER _p90 NOTIFY geometryValuesChanged)
    Q_PROPERTY(double medianMs MEMBER _median NOTIFY geometryValuesChanged)
    Q_PROPERTY(double maxMs MEMBER _max NOTIFY geometryValuesChanged)
    Q_PROPERTY(QColor trackColor MEMBER _trackColor NOTIFY geometryValuesChanged)
    Q_PROPERTY(QColor primaryColor MEMBER _primaryColor NOTIFY geometryValuesChanged)

public:
    explicit ObservedIntervalStrip(QQuickItem* parent = nullptr);

    // ln(ms) / ln(max(M, 2) × 1.2); 0 for a duration absent (< 0) or below 1 ms.
    static double scale(double ms, double maxMs);
    static QRectF bandRect(double width, double p10, double p90, double maxMs);
    static QRectF medianRect(double width, double median, double maxMs);
    Q_INVOKABLE QRectF band() const { return bandRect(width(), _p10, _p90, _max); }
    Q_INVOKABLE QRectF median() const { return medianRect(width(), _median, _max); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void geometryValuesChanged();

private:
    double _p10 = -1;
    double _p90 = -1;
    double _median = -1;
    double _max = -1;
    QColor _trackColor{0xd0, 0xd0, 0xd0};
    QColor _primaryColor{0x19, 0x76, 0xd2};
};
