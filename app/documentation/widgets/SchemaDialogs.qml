import QtQuick
import VlmKit
import Ombrix

// The schema table's two dialog flows: each opens its dialog over the
// window, waits for it to close and hands a result to the node editor
// model; a dialog closed without a result changes nothing.
//
// Use: SchemaDialogs { service: page.dialogs }, then give it to a
// SchemaTable as its `dialogs`.
QtObject {
    id: root

    // The window's dialogs.
    property VlmDialogService service: null

    // Opens `content` in the standard dialog frame and calls `done` with
    // the value it closes with (not for none).
    function _show(context, titleKey, content, properties, width, done) {
        if (!root.service) return
        const future = root.service.openSimple({ title: VlmTr.t(titleKey), content: content,
                                                 contentProperties: properties || {}, width: width }, context)
        const finish = function() {
            const value = future.value
            if (value !== undefined && value !== null && value !== "") done(value)
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }

    // The field dialog on the field at options.path (none adds a field),
    // with options.required as its mark.
    function editSchemaField(context, editor, options) {
        if (!editor) return
        const path = options && options.path !== undefined ? options.path : null
        const required = options && options.required === true
        root._show(context, path === null ? "schemafielddialog.add.title" : "schemafielddialog.edit.title",
                   fieldDialog, { schema: editor.schemaValue(), path: path, required: required }, 480 + 48,
                   result => editor.putSchemaFieldResult(path, result))
    }

    // The JSON dialog on the whole schema.
    function editSchemaJson(context, editor) {
        if (!editor) return
        root._show(context, "schemajsondialog.title", jsonDialog, { schema: editor.schemaValue() }, 720 + 48,
                   schema => editor.replaceSchemaValue(schema))
    }

    property Component fieldDialog: Component { SchemaFieldDialog {} }
    property Component jsonDialog: Component { SchemaJsonDialog {} }
}
