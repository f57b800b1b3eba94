import QtQuick

// Text that comes from a broker, a file or the user: always shown as
// written, never read as markup (a "<b>" stays "<b>").
Text {
    textFormat: Text.PlainText
}
