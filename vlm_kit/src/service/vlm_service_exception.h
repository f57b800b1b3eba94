#pragma once

#include <QString>
#include <exception>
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
