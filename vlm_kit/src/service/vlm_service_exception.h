#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

// The codes are the application's own (service/service_error.h); the
// foundation library only carries them.
enum class ServiceError : int;

// The error that services throw: a message meant for the user and a code
// that callers test.
class VlmServiceException : public std::exception {
public:
    VlmServiceException(QString message, ServiceError code);

    const QString& message() const { return _message; }
    ServiceError code() const { return _code; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    ServiceError _code;
    std::string _utf8;
};

// Runs `action` and gives the message of what it threw, for a screen to
// show: the service's message, or the text of any other exception; an
// empty text when it succeeded.
inline QString vlmErrorTextOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const VlmServiceException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
