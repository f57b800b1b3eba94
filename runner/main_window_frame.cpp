/*
 * Picks the window's frame once, then writes each later change of it to QSettings. restoreAndTrack
 * asks saved() first and turns to firstFrame() only when nothing usable is stored. The settings
 * are opened without names, so the organisation and application names must be set before saved()
 * or save() runs.
 */
#include "main_window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <algorithm>

QRect MainWindowFrame::firstFrame(std::optional<QRect> availableArea) {
    if (!availableArea || availableArea->isEmpty()) return QRect(0, 0, 1280, 800);
    const QRect& area = *availableArea;
    const int width = std::min(area.width(), 1920);
    const int height = std::min(area.height(), 1080);
    const double cx = area.x() + area.width() / 2.0;
    const double cy = area.y() + area.height() / 2.0;
    // On a 2560×1440 area at the origin the centre is (1280, 720) and the size 1920×1080, so the
    // frame starts at (320, 180).
    return QRect(int(cx - width / 2.0), int(cy - height / 2.0), width, height);
}

std::optional<QRect> MainWindowFrame::saved() {
    QSettings settings;
    const QVariant value = settings.value(QLatin1String(kSettingsKey));
    if (!value.isValid()) return std::nullopt;
    const QRect frame = value.toRect();
    // A stored value that does not convert to a rectangle ends here and counts as nothing saved.
    if (!frame.isValid()) return std::nullopt;
    return frame;
}

void MainWindowFrame::save(const QRect& frame) {
    QSettings settings;
    settings.setValue(QLatin1String(kSettingsKey), frame);
}

void MainWindowFrame::restoreAndTrack(QWindow* window) {
    QRect frame;
    if (const auto stored = saved()) {
        frame = *stored;
    } else {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        frame = firstFrame(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);
    }
    window->setGeometry(frame);
    auto store = [window] { save(window->geometry()); };
    // Connected after setGeometry, so signals emitted during that call store nothing.
    QObject::connect(window, &QWindow::xChanged, window, store);
    QObject::connect(window, &QWindow::yChanged, window, store);
    QObject::connect(window, &QWindow::widthChanged, window, store);
    QObject::connect(window, &QWindow::heightChanged, window, store);
}
