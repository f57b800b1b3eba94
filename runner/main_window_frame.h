#pragma once

#include <QRect>
#include <QString>
#include <optional>

class QWindow;

// The main window's frame, kept in the preferences under "MainWindow".
class MainWindowFrame {
public:
    static constexpr const char* kSettingsKey = "MainWindow";

    // The first frame: the available screen area's centre, at most 1920×1080;
    // 1280×800 at the origin without a screen.
    static QRect firstFrame(std::optional<QRect> availableArea);

    // Gives `window` its saved frame, or the first frame on its screen, and
    // saves every later change of it.
    static void restoreAndTrack(QWindow* window);

    static std::optional<QRect> saved();
    static void save(const QRect& frame);
};
