import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the newsletter sign-up dialog: a short hint, the form (e-mail,
// names, company, the privacy terms) and three answers. Sign up, Later and
// Do not ask again close the dialog once their answer is stored; Escape or a
// click outside closes it without storing anything, so the offer comes
// again at the next start.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null

    readonly property NewsletterSignupViewmodel viewmodel: vm
    readonly property alias signUpButton: signUpBtn
    readonly property alias laterButton: laterBtn
    readonly property alias doNotShowAgainButton: doNotShowBtn
    // An answer is being stored (or sent); the buttons wait for it.
    property bool busy: false

    function control(name) { return vm.form.control(name) }

    // Runs one of the view model's answers and closes the dialog when it
    // says so. The future may already be settled when it comes back.
    function answer(future) {
        if (busy) return
        busy = true
        const settle = function() {
            root.busy = false
            if (!future.hasFailed && future.value === true && root.dialog)
                root.dialog.controller.dismiss()
        }
        if (future.done) settle()
        else future.settled.connect(settle)
    }
    function signUp() { answer(vm.signUpFromScreen()) }

    spacing: 8
    implicitWidth: 600

    NewsletterSignupViewmodel {
        id: vm
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }
    Connections {
        target: root.dialog
        function onOpened() { email.field.forceActiveFocus() }
    }

    component SmallText: Label {
        font.pixelSize: 12
        textFormat: Text.PlainText
    }
    component TextButton: Button {
        id: textButton
        focusPolicy: Qt.TabFocus
        implicitHeight: 48
        leftPadding: 12
        rightPadding: 12
        hoverEnabled: true
        contentItem: Text {
            text: textButton.text
            font.pixelSize: 14
            font.weight: Font.Medium
            font.capitalization: Font.AllUppercase
            color: CustomTheme.accent
            opacity: textButton.enabled ? 1 : 0.5
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: textButton.down ? "#14B71C1C" : (textButton.hovered ? "#0AB71C1C" : "transparent")
        }
    }

    Label {
        objectName: "newsletterHint"
        Layout.fillWidth: true
        text: VlmTr.t("newsletter_signup.hintmessage")
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }

    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true

        VlmFormRow {
            VlmReactiveTextField {
                id: email
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1000
                control: root.control("emailAddress")
                label: VlmTr.t("newsletter_signup.email.label")
                field.focus: true
                field.inputMethodHints: Qt.ImhEmailCharactersOnly
                onAccepted: firstname.field.forceActiveFocus()
            }
            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: 1000
                text: VlmTr.t("newsletter_signup.emailsharing.label")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                opacity: 0.7
            }
        }
        VlmFormRow {
            VlmReactiveTextField {
                id: firstname
                objectName: "firstnameField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1000
                control: root.control("firstname")
                label: VlmTr.t("newsletter_signup.firstname.label")
                onAccepted: lastname.field.forceActiveFocus()
            }
            VlmReactiveTextField {
                id: lastname
                objectName: "lastnameField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1000
                control: root.control("lastname")
                label: VlmTr.t("newsletter_signup.lastname.label")
                onAccepted: company.field.forceActiveFocus()
            }
        }
        VlmFormRow {
            VlmReactiveTextField {
                id: company
                objectName: "companyField"
                Layout.fillWidth: true
                control: root.control("companyName")
                label: VlmTr.t("newsletter_signup.companyname.label")
                onAccepted: privacy.box.forceActiveFocus()
            }
        }

        // The terms of use, opened in the browser.
        Row {
            Layout.fillWidth: true
            Layout.topMargin: 4
            SmallText {
                text: VlmTr.t("newsletter_signup.privacyhint.label1")
                anchors.verticalCenter: parent.verticalCenter
            }
            SmallText {
                objectName: "termsOfUseLink"
                text: VlmTr.t("newsletter_signup.privacyhint.label2")
                font.underline: true
                anchors.verticalCenter: parent.verticalCenter
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppProviders.openTermsOfUse()
                }
            }
        }

        VlmReactiveCheckboxField {
            id: privacy
            objectName: "privacyBox"
            Layout.fillWidth: true
            formControlName: "privacyAccepted"
            formGroup: vm.form
            label: VlmTr.t("newsletter_signup.privacyaccepted.label")
        }
        VlmPlainText {
            objectName: "privacyMessage"
            Layout.fillWidth: true
            visible: !vm.privacyMessageHidden
            text: VlmTr.t("newsletter_signup.privacyaccepted_notfilled")
            color: root.VlmTheme.of.color("error")
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    property Item actions: RowLayout {
        spacing: 16
        TextButton {
            id: doNotShowBtn
            objectName: "doNotShowAgainButton"
            enabled: !root.busy
            text: VlmTr.t("newsletter_signup.doNotShowAgain")
            onClicked: root.answer(vm.doNotShowAgainFromScreen())
        }
        Item { Layout.fillWidth: true }
        OutlinedButton {
            id: laterBtn
            // A click leaves the focus in the field, which is not touched by it.
            focusPolicy: Qt.TabFocus
            objectName: "laterButton"
            enabled: !root.busy
            text: VlmTr.t("newsletter_signup.later_button")
            onClicked: root.answer(vm.laterFromScreen())
        }
        FilledButton {
            id: signUpBtn
            focusPolicy: Qt.TabFocus
            objectName: "signUpButton"
            enabled: !root.busy
            text: VlmTr.t("newsletter_signup.signup_button")
            onClicked: root.signUp()
        }
    }
}
