#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <string>

// An error of the argument parser. `commands` names the chain of commands
// that had been recognised when parsing failed (empty at the top level).
class CliArgParseException : public std::exception {
public:
    CliArgParseException(QString message, QStringList commands = {})
        : _message(std::move(message)), _commands(std::move(commands)), _utf8(_message.toStdString()) {}

    const QString& message() const { return _message; }
    const QStringList& commands() const { return _commands; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    QStringList _commands;
    std::string _utf8;
};
