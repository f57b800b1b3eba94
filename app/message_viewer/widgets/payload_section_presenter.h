#pragma once

#include "app/common/utils/decoded_payload.h"
#include "app/common/utils/payload_decoder.h"
#include "app/common/utils/payload_type.h"
#include "app/message_viewer/widgets/json_tree_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/interpretation.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QFont>
#include <QObject>
#include <QQuickTextDocument>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

// What the payload section of the message detail view shows for the message
// selected in a topic viewer: the header (the interpreted/raw switch or a chip
// naming how the payload reads, the decoder choice, the changes switch, the
// copy button) and which view fills the section with its texts.
//
// It follows the view model's notifications. The shown content is rebuilt
// only when the message, its decoder, the raw choice, the changes switch, the
// previous message or the interpretation change, so that the refreshes of a
// live viewer keep the JSON tree's expansion and the text selections; the
// topic's minimum, maximum and mean and the earlier positions are read again
// on each refresh while a number or a map is shown.
class PayloadSectionPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageViewerViewmodel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

    // Header
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY contentChanged)
    Q_PROPERTY(bool showsInterpretationSwitch READ showsInterpretationSwitch NOTIFY contentChanged)
    Q_PROPERTY(QString interpretedLabel READ interpretedLabel NOTIFY contentChanged)
    Q_PROPERTY(bool raw READ raw NOTIFY contentChanged)
    Q_PROPERTY(QString chipText READ chipText NOTIFY contentChanged)
    Q_PROPERTY(bool showsDecoderChoice READ showsDecoderChoice NOTIFY contentChanged)
    Q_PROPERTY(int decoderIndex READ decoderIndex NOTIFY contentChanged)
    Q_PROPERTY(QStringList decoderLabels READ decoderLabels CONSTANT)
    Q_PROPERTY(bool showChanges READ showChanges NOTIFY contentChanged)
    Q_PROPERTY(bool copyVisible READ copyVisible NOTIFY contentChanged)

    // The view and its content
    Q_PROPERTY(PayloadView view READ view NOTIFY contentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(bool longText READ longText NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(QString hexText READ hexText NOTIFY contentChanged)
    Q_PROPERTY(QString hexTruncatedText READ hexTruncatedText NOTIFY contentChanged)
    Q_PROPERTY(QString textTruncatedText READ textTruncatedText NOTIFY contentChanged)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY contentChanged)
    Q_PROPERTY(JsonTreeModel* jsonModel READ jsonModel CONSTANT)
    Q_PROPERTY(QString interpretationSummary READ interpretationSummary NOTIFY contentChanged)
    Q_PROPERTY(QString changesText READ changesText NOTIFY contentChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY contentChanged)
    Q_PROPERTY(QVariant diffOld READ diffOld NOTIFY contentChanged)
    Q_PROPERTY(QVariant diffNew READ diffNew NOTIFY contentChanged)

    // Figures of the topic, read on every refresh
    Q_PROPERTY(QString minText READ minText NOTIFY statsChanged)
    Q_PROPERTY(QString maxText READ maxText NOTIFY statsChanged)
    Q_PROPERTY(QString avgText READ avgText NOTIFY statsChanged)
    Q_PROPERTY(QStringList earlierPayloads READ earlierPayloads NOTIFY statsChanged)
    // "Consolas", else "Cascadia Mono", else the system's monospaced font, 13 pixels.
    Q_PROPERTY(QFont payloadFont READ payloadFont CONSTANT)

public:
    // The views that can fill the section.
    enum class PayloadView {
        NoPayload,    // nothing selected
        Changes,      // the differences to the previous message of the topic
        Interpreted,  // a protocol profile's interpretation
        DecodeError,  // the decoder's error text
        TextView,
        NumberView,   // the number with the topic's minimum, maximum and mean
        JsonView,     // a collapsible tree
        ImageView,
        HexView,
        MapView,      // a position on the map
    };
    Q_ENUM(PayloadView)

    // What decides the view, in the order the rules look at it.
    struct ViewFacts {
        bool showChanges = false;
        bool interpreted = false;
        bool decodeError = false;
        PayloadDecoder decoder = PayloadDecoder::automatic;
        // Of the examined bytes: the decoded ones for Base64 and gzip, the
        // received ones otherwise.
        PayloadType detected = PayloadType::Text;
        bool utf8 = true;
        // A MessagePack or CBOR value that is an object or array.
        bool structuredValue = false;
    };
    static PayloadView chooseView(const ViewFacts& facts);
    // `auto`, `base64` and `gzip` go on to classify what they decoded.
    static bool isAutoLike(PayloadDecoder decoder);

    // Ten significant digits with trailing zeros ("3.500000000"), in
    // exponent form below 1e-6 and from 1e10 on ("1.234500000e+12"); empty
    // for none.
    static QString formatSignificant(std::optional<double> value);

    static constexpr int kHexBytesPerLine = 8;
    // Texts longer than this read in the body style, shorter ones larger.
    static constexpr int kShortTextLength = 24;
    // The text view lays out at most this many characters: a text field
    // holding megabytes would stall the window. Copying takes the whole text.
    static constexpr qsizetype kMaxShownTextLength = 65536;

    explicit PayloadSectionPresenter(QObject* parent = nullptr);
    ~PayloadSectionPresenter() override;

    MessageViewerViewmodel* viewModel() const { return _viewModel; }
    void setViewModel(MessageViewerViewmodel* viewModel);

    const ReceivedMqttMessagePtr& message() const { return _message; }
    bool hasMessage() const { return _message != nullptr; }
    bool showsInterpretationSwitch() const { return _showsInterpretationSwitch; }
    QString interpretedLabel() const { return _interpretedLabel; }
    bool raw() const { return _raw; }
    QString chipText() const { return _chipText; }
    bool showsDecoderChoice() const { return _showsDecoderChoice; }
    PayloadDecoder decoder() const { return _decoder; }
    int decoderIndex() const { return static_cast<int>(_decoder); }
    QStringList decoderLabels() const;
    bool showChanges() const { return _showChanges; }
    bool copyVisible() const { return _copyVisible; }

    PayloadView view() const { return _view; }
    QString text() const { return _text; }
    bool longText() const { return _text.size() > kShortTextLength; }
    QString errorText() const { return _errorText; }
    QString hexText() const { return _hexText; }
    QString hexTruncatedText() const { return _hexTruncatedText; }
    QString textTruncatedText() const { return _textTruncatedText; }
    QUrl imageSource() const { return _imageSource; }
    const QByteArray& imageBytes() const { return _imageBytes; }
    JsonTreeModel* jsonModel() const { return _jsonModel; }
    QString interpretationSummary() const { return _interpretationSummary; }
    QString changesText() const { return _changesText; }
    bool hasPrevious() const { return _previous != nullptr; }
    QVariant diffOld() const { return _diffOld; }
    QVariant diffNew() const { return _diffNew; }

    QString minText() const { return _minText; }
    QString maxText() const { return _maxText; }
    QString avgText() const { return _avgText; }
    QStringList earlierPayloads() const { return _earlierPayloads; }

    static QFont payloadFont();

    // What the copy button puts on the clipboard.
    QString copyText() const { return _copyText; }

    // The decoder at `index` of the drop-down, for every message of the topic.
    Q_INVOKABLE void chooseDecoder(int index);
    // The interpreted (false) or raw (true) side of the switch, for the topic.
    Q_INVOKABLE void setRaw(bool raw);
    Q_INVOKABLE void toggleShowChanges();
    Q_INVOKABLE void copyPayload() const;
    // Reads the view model again (its notifications do this on their own).
    Q_INVOKABLE void refresh();
    // Text fields have no line height of their own: sets it on every block
    // of the document, as a multiple of the font's height.
    Q_INVOKABLE static void setLineHeight(QQuickTextDocument* document, qreal factor);

Q_SIGNALS:
    void viewModelChanged();
    void contentChanged();
    void statsChanged();

private:
    struct ContentKey {
        const ReceivedMqttMessage* message = nullptr;
        PayloadDecoder decoder = PayloadDecoder::automatic;
        bool raw = false;
        bool showChanges = false;
        const ReceivedMqttMessage* previous = nullptr;
        const Interpretation* interpretation = nullptr;
        const Interpretation* anyway = nullptr;
        bool operator==(const ContentKey&) const = default;
    };

    void rebuild(const ReceivedMqttMessagePtr& message);
    void clearContent();
    void buildChanges(MessageViewerViewmodel& vm);
    void showHex(const QByteArray& bytes);
    void showJson(ordered_json value);
    void refreshStats();

    QPointer<MessageViewerViewmodel> _viewModel;
    VlmListenerLink _listener;
    JsonTreeModel* _jsonModel;

    std::optional<ContentKey> _key;
    ReceivedMqttMessagePtr _message;
    ReceivedMqttMessagePtr _previous;
    std::shared_ptr<const Interpretation> _interpretation;

    bool _showsInterpretationSwitch = false;
    QString _interpretedLabel;
    bool _raw = false;
    QString _chipText;
    bool _showsDecoderChoice = true;
    PayloadDecoder _decoder = PayloadDecoder::automatic;
    bool _showChanges = false;
    bool _copyVisible = true;

    PayloadView _view = PayloadView::NoPayload;
    QString _text;
    QString _errorText;
    QString _hexText;
    QString _hexTruncatedText;
    QString _textTruncatedText;
    QByteArray _imageBytes;
    QUrl _imageSource;
    QString _interpretationSummary;
    QString _changesText;
    QVariant _diffOld;
    QVariant _diffNew;
    QString _copyText;

    QString _minText;
    QString _maxText;
    QString _avgText;
    QStringList _earlierPayloads;
};
