#pragma once

#include "app/cli/cli_exit_code.h"

#include <QString>
#include <exception>
#include <string>

// The error by which a command ends with a chosen exit code and message.
// Commands throw it; only CliApp::run catches it.
class CliException : public std::exception {
public:
    CliException(CliExitCode code, QString message)
        : _code(code), _message(std::move(message)), _utf8(_message.toStdString()) {}

    CliExitCode code() const { return _code; }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    CliExitCode _code;
    QString _message;
    std::string _utf8;
};
