#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The window's one mark of the keyboard focus: a frame around the control
// that has it, in every screen, popup and dialog of the window, so that no
// control needs a mark of its own. It shows while the keyboard moves the
// focus (Tab, the arrows, a shortcut) and hides at the next press of the
// mouse, as desktop programs do. A control that the keyboard moves the focus
// to is scrolled into view in every scrolled area around it (a dialog's
// body, the detail pane), as far as it takes and no further.
//
// The framed control is the focus item or, when that is a part of a control
// (the text of a spin box), the nearest item above it that Tab reaches.
// A control that draws its own mark sets the property `drawsOwnFocusMark`
// to true; it is the target then, but the frame is not drawn around it.
//
// Texts that belong to the control and stand close to it (a text field's
// floating label, the label above a field and the help or error text under
// it) are never crossed: the frame goes round them too.
//
// The frame is two rings: `color` inside, `haloColor` outside. Of two colours
// 9 : 1 apart, one stands at 3 : 1 or more against any background.
//
// Place it in the window's overlay (above the popups); its children draw it.
// It lays itself over the control's visible part before every frame.
class FocusFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The control with the keyboard focus, framed or drawing its own mark.
    Q_PROPERTY(QQuickItem* target READ target NOTIFY targetChanged)
    // Whether the frame is drawn around the target now.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Whether the last input was the keyboard's.
    Q_PROPERTY(bool keyboardActive READ keyboardActive NOTIFY keyboardActiveChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(QColor haloColor READ haloColor WRITE setHaloColor NOTIFY styleChanged)
    // How far outside the control the frame's outer edge lies.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY styleChanged)

public:
    explicit FocusFrame(QQuickItem* parent = nullptr);
    ~FocusFrame() override;

    QQuickItem* target() const { return _target.data(); }
    bool shown() const { return _shown; }
    bool keyboardActive() const { return _keyboard; }
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    QColor haloColor() const { return _haloColor; }
    void setHaloColor(const QColor& color);
    qreal margin() const { return _margin; }
    void setMargin(qreal margin);

    // The control framed for the focus item `item`, or null.
    static QQuickItem* controlOf(QQuickItem* item);

Q_SIGNALS:
    void targetChanged();
    void shownChanged();
    void keyboardActiveChanged();
    void styleChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QQuickWindow* window);
    void follow();
    void place();
    static void reveal(QQuickItem* control);
    void collectTexts();

    // The texts near the target that the frame may have to go round.
    QList<QPointer<QQuickItem>> _texts;

    QPointer<QQuickWindow> _window;
    std::vector<QMetaObject::Connection> _connections;
    QPointer<QQuickItem> _target;
    bool _keyboard = false;
    bool _shown = false;
    QColor _color = QColor(0x21, 0x21, 0x21);
    QColor _haloColor = QColor(Qt::white);
    qreal _margin = 3;
};
