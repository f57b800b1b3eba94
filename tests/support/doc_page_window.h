#pragma once

// The documentation tab on screen for its tests: the page at 1280 × 800 over
// a view model with its state made here, a fixture over a world that has
// that view model, typing into the page, and screenshots of the window into
// the build folder.

#include "app/documentation/widgets/documentation_page_state.h"
#include "english_table.h"
#include "qml_window.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace test_support {

// Types the text key by key into the window's focused item.
inline void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Saves the window as `name`.png among the screenshots.
inline void shoot(QmlWindow& w, const QString& name) {
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
#else
    Q_UNUSED(w);
    Q_UNUSED(name);
#endif
}

// For a fixture: the page and its state; `closePage` in its TearDown.
struct DocPageWindow {
    void showPage(DocumentationViewmodel* viewmodel) {
        state = std::make_unique<DocumentationPageState>(viewmodel);
        window = std::make_unique<QmlWindow>(
            "property var pageState: null\n"
            "DocumentationPage { anchors.fill: parent; makesState: false; pageState: root.pageState }\n"
            "id: root\n",
            1280, 800);
        window->root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        window->settle(300);
    }
    void closePage() {
        window.reset();
        if (state) state->dispose();
    }
    QQuickItem* visible(const char* name) {
        return QmlWindow::findVisual(window->window->contentItem(), QString::fromUtf8(name));
    }

    std::unique_ptr<DocumentationPageState> state;
    std::unique_ptr<QmlWindow> window;
};

// A test over `World` (which has the documentation `viewmodel`) with the
// English texts loaded; `show` puts the page on screen, closed after the test.
template <typename World>
class DocPageTest : public ::testing::Test, public World, public DocPageWindow {
protected:
    void SetUp() override { loadEnglish(); }
    void TearDown() override { closePage(); }

    // The documentation tab at 1280 × 800 over the world's view model.
    void show() { showPage(World::viewmodel.get()); }
};

}  // namespace test_support
