import QtQuick
import VlmKit

// An inline link of the markdown text: shows its text in the surrounding
// style, without the link colour and without an action.
VlmPlainText {
    property string uri
}
