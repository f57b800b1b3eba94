#pragma once

#include <QString>

// What the command line and the screens show of text that came from outside
// (an argument, a project name, a host): control characters appear escaped
// as "\u001b", so that a crafted argument cannot drive the terminal that
// shows the error.
namespace CliEcho {

// Every control character escaped (C0, DEL and C1), line breaks included:
// for text quoted inside a message.
QString quoted(const QString& text);

// The same, but line breaks and tabs kept: for whole messages that may span
// lines.
QString printable(const QString& text);

}  // namespace CliEcho
