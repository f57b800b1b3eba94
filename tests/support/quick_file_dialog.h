#pragma once

// Qt Quick's own file and folder dialog, open in a window, played as a user
// plays it: the path typed into its path bar, an entry clicked in its list,
// a name typed, its accepting button pressed. For the tests that open the
// program's real dialogs.

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <functional>

namespace test_support {

class QuickFileDialog {
public:
    // The dialog open in `window`, waited for up to `ms`; check `found()`.
    static QuickFileDialog waitFor(QQuickWindow* window, int ms = 10000) {
        QuickFileDialog dialog(window);
        QTest::qWaitFor([&] { return dialog.locate(); }, ms);
        if (dialog.found()) QTest::qWait(100);
        return dialog;
    }

    bool found() const { return _popup != nullptr; }
    bool isFolderDialog() const { return _folderMode; }
    // Whether the dialog is still on the screen.
    bool isOpen() const { return _popup && _popup->property("visible").toBool(); }
    QString title() const { return _popup ? _popup->property("title").toString() : QString(); }
    QString currentFolder() const {
        return _popup ? _popup->property("currentFolder").toUrl().toLocalFile() : QString();
    }
    // The dialog's panel, whose place and size the window shows.
    QQuickItem* panel() const { return _panel; }

    // Types `folder` into the path bar (Ctrl+L opens it) and presses Enter.
    bool goTo(const QString& folder) {
        if (!_popup) return false;
        focusDialog();
        QTest::keyClick(_window, Qt::Key_L, Qt::ControlModifier);
        QTest::qWait(50);
        QQuickItem* field = activeTextField();
        if (!field) return false;
        QMetaObject::invokeMethod(field, "selectAll");
        type(folder);
        QTest::keyClick(_window, Qt::Key_Return);
        const QString wanted = QDir(folder).absolutePath();
        return QTest::qWaitFor([&] { return QDir(currentFolder()).absolutePath() == wanted; }, 5000);
    }

    // Scrolls the entry `name` of the list into view and clicks it; false
    // when the list does not have it.
    bool select(const QString& name) {
        QQuickItem* entry = nullptr;
        QTest::qWaitFor([&] { return (entry = entryNamed(name)) != nullptr; }, 3000);
        if (!entry) return false;
        QQuickItem* list = findNamed(_panel, _folderMode ? QStringLiteral("folderDialogListView")
                                                         : QStringLiteral("fileDialogListView"));
        if (list) {
            // ListView.Contain
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, entry->property("index").toInt()),
                                      Q_ARG(int, 4));
            QTest::qWait(100);
            entry = entryNamed(name);
            if (!entry) return false;
        }
        click(entry);
        return true;
    }
    // The names the list shows, in its order.
    QStringList entries() const {
        QStringList names;
        forEachItem(_panel, [&](QQuickItem* item) {
            if (isEntry(item)) names << item->property("fileName").toString();
        });
        return names;
    }

    // Replaces the text of the file name field (save dialogs) with `name`.
    bool typeName(const QString& name) {
        QQuickItem* field = findNamed(_panel, QStringLiteral("fileNameTextField"));
        if (!field || !field->isVisible()) return false;
        click(field);
        QMetaObject::invokeMethod(field, "selectAll");
        type(name);
        return field->property("text").toString() == name;
    }
    QString typedName() const {
        QQuickItem* field = findNamed(_panel, QStringLiteral("fileNameTextField"));
        return field && field->isVisible() ? field->property("text").toString() : QString();
    }

    // Presses the button that accepts (Open, Save, …) or the one that cancels.
    bool accept() { return press(true); }
    bool cancel() { return press(false); }
    // The accepting button's text, and whether it can be pressed.
    QString acceptText() const {
        QQuickItem* button = buttonOf(true);
        return button ? button->property("text").toString() : QString();
    }
    bool canAccept() const {
        QQuickItem* button = buttonOf(true);
        return button && button->isEnabled();
    }

private:
    explicit QuickFileDialog(QQuickWindow* window) : _window(window) {}

    bool locate() {
        QQuickItem* list = findNamed(_window->contentItem(), QStringLiteral("fileDialogListView"));
        _folderMode = false;
        if (!list) {
            list = findNamed(_window->contentItem(), QStringLiteral("folderDialogListView"));
            _folderMode = list != nullptr;
        }
        if (!list) return false;
        // Up to the popup's own item, whose owner is the dialog.
        for (QQuickItem* item = list; item; item = item->parentItem()) {
            if (qstrcmp(item->metaObject()->className(), "QQuickPopupItem") == 0) {
                _panel = item;
                _popup = item->parent();
                break;
            }
        }
        return _popup && _popup->property("visible").toBool() && _panel->width() > 0;
    }

    static QQuickItem* findNamed(QQuickItem* item, const QString& name) {
        if (!item) return nullptr;
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name && child->isVisible()) return child;
            if (QQuickItem* found = findNamed(child, name)) return found;
        }
        return nullptr;
    }
    static void forEachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
        if (!item) return;
        for (QQuickItem* child : item->childItems()) {
            visit(child);
            forEachItem(child, visit);
        }
    }
    bool isEntry(QQuickItem* item) const {
        const QString prefix = _folderMode ? QStringLiteral("folderDialogDelegate") : QStringLiteral("fileDialogDelegate");
        return item->objectName().startsWith(prefix) && item->isVisible();
    }
    QQuickItem* entryNamed(const QString& name) const {
        QQuickItem* found = nullptr;
        forEachItem(_panel, [&](QQuickItem* item) {
            if (!found && isEntry(item) && item->property("fileName").toString() == name) found = item;
        });
        return found;
    }
    QQuickItem* activeTextField() const {
        QQuickItem* focused = _window->activeFocusItem();
        return focused && focused->metaObject()->indexOfProperty("selectedText") >= 0 ? focused : nullptr;
    }
    void focusDialog() {
        if (!_window->isActive()) {
            _window->requestActivate();
            QTest::qWaitForWindowActive(_window);
        }
        if (_panel) _panel->forceActiveFocus();
    }
    // Types `text` key by key into the item with the focus.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(_window, c.toLatin1());
    }
    void click(QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::qWait(50);
    }
    // The buttons of the dialog's button box: Cancel, and the one beside it.
    QQuickItem* buttonOf(bool accepting) const {
        QQuickItem* box = nullptr;
        forEachItem(_panel, [&](QQuickItem* item) {
            if (!box && item->isVisible() && item->metaObject()->indexOfProperty("standardButtons") >= 0 &&
                item->metaObject()->indexOfProperty("alignment") >= 0)
                box = item;
        });
        QQuickItem* found = nullptr;
        forEachItem(box, [&](QQuickItem* item) {
            if (found || !item->isVisible() || item->metaObject()->indexOfProperty("checkable") < 0) return;
            const bool cancels = item->property("text").toString() == QStringLiteral("Cancel");
            if (accepting != cancels) found = item;
        });
        return found;
    }
    bool press(bool accepting) {
        QQuickItem* button = _panel ? buttonOf(accepting) : nullptr;
        if (!button || !button->isEnabled()) return false;
        click(button);
        return true;
    }

    QQuickWindow* _window;
    QObject* _popup = nullptr;
    QQuickItem* _panel = nullptr;
    bool _folderMode = false;
};

}  // namespace test_support
