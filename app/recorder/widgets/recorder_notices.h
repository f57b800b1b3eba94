#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// How the recorder screens report to the user: errors in an error dialog,
// warnings in the error bar, information in a plain snack bar. The page sets
// the three callbacks; an occasion whose callback is none shows nothing.
class RecorderNotices {
public:
    using Callback = std::function<void(const QString&)>;

    Callback onError;
    Callback onWarning;
    Callback onInfo;

    // The translation of `key` with `arguments`, through the callback when set.
    void error(const QString& key, const QStringList& arguments = {}) const { show(onError, key, arguments); }
    void warning(const QString& key, const QStringList& arguments = {}) const { show(onWarning, key, arguments); }
    void info(const QString& key, const QStringList& arguments = {}) const { show(onInfo, key, arguments); }
    // A text already made.
    static void showText(const Callback& callback, const QString& text) {
        if (callback) callback(text);
    }

private:
    static void show(const Callback& callback, const QString& key, const QStringList& arguments);
};
