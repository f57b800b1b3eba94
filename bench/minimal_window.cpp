// The smallest Qt Quick window, the peer of the main window's start-up in
// bench/window_startup.py: a QGuiApplication, a QQmlApplicationEngine and a
// Window of the main window's size with one Text, on the same Qt. With
// OMBRIX_REPORT_FIRST_FRAME set it prints "first frame" once its first frame
// is on the screen, as the program does.

#include "first_frame_report.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window {\n"
                                      "    width: 1280; height: 800\n"
                                      "    title: \"Ombrix\"\n"
                                      "    Text { anchors.centerIn: parent; text: \"Ombrix\" }\n"
                                      "}\n"));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;
    reportFirstFrameWhenAsked(window);
    window->show();
    return app.exec();
}
