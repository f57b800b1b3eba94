#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// The program's error family. Every error carries an English message meant
// for people; `what()` gives it as UTF-8.
class VlmError : public std::runtime_error {
public:
    explicit VlmError(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

// Input that a reader of files or typed text cannot accept.
class FormatException : public VlmError {
public:
    using VlmError::VlmError;
};

// An object used in a way or at a time it does not allow.
class StateError : public VlmError {
public:
    using VlmError::VlmError;
};

// An argument outside the values a function accepts.
class ArgumentError : public VlmError {
public:
    using VlmError::VlmError;
};

// A value of the wrong kind where a record is read from its JSON form.
class TypeError : public VlmError {
public:
    using VlmError::VlmError;
};

// The message of a caught error, whichever kind it is: a service exception's
// or a `VlmError`'s message, another exception's `what()`, else `fallback`.
QString errorMessageOf(const std::exception_ptr& error, const QString& fallback = QStringLiteral("unknown error"));
