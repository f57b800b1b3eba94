#pragma once

#include <QString>
#include <exception>
#include <string>

// A usage error: the command line was not understood or a command rejected
// its arguments. Carries the usage text (without description) of the command
// concerned, which is printed after the message. Exit code 2.
class CliUsageException : public std::exception {
public:
    CliUsageException(QString message, QString usage)
        : _message(std::move(message)), _usage(std::move(usage)), _utf8(_message.toStdString()) {}

    const QString& message() const { return _message; }
    const QString& usage() const { return _usage; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    QString _usage;
    std::string _utf8;
};
