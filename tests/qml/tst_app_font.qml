import QtQuick
import QtQuick.Controls.Basic as Basic
import QtTest
import Corvana
import "finders.js" as Find

// The views name no font family: every text shows the application font the client sets,
// controls included, except where another family is meant (icons, monospace fields).
Item {
    id: root
    width: 400
    height: 400

    Component { id: plainText; Text { text: "Plan" } }
    Component { id: sizedText; Text { text: "Plan"; font.pixelSize: 20; font.weight: Font.Bold } }
    Component { id: label; Basic.Label { text: "Plan" } }
    Component { id: field; Basic.TextField { text: "Plan" } }
    Component { id: area; Basic.TextArea { text: "Plan" } }
    Component { id: button; Basic.Button { text: "Plan" } }
    Component { id: appButton; AppButton { text: "Plan" } }
    Component { id: input; IosStyleInput { placeholder: "Plan" } }
    Component { id: card; AppCard { Text { text: "Plan" } } }
    Component { id: listState; SupportListState { text: "Nothing here"; retry: true } }
    Component { id: icon; Icon { name: "home" } }

    TestCase {
        name: "AppFont"
        when: windowShown

        // Every item under `item` that draws text.
        function texts(item) {
            return Find.all(item, it => it.font !== undefined && it.text !== undefined && !(it instanceof Icon))
        }

        function test_family_is_the_application_font_data() {
            return [
                { tag: "Text", component: plainText },
                { tag: "Text with size and weight", component: sizedText },
                { tag: "Label", component: label },
                { tag: "TextField", component: field },
                { tag: "TextArea", component: area },
                { tag: "Button", component: button },
                { tag: "AppButton", component: appButton },
                { tag: "IosStyleInput", component: input },
                { tag: "AppCard", component: card },
                { tag: "SupportListState", component: listState },
            ]
        }

        function test_family_is_the_application_font(data) {
            // The family the client resolves on this machine, never an empty name.
            verify(Theme.fontFamily.length > 0)
            const item = createTemporaryObject(data.component, root)
            verify(item)
            const found = texts(item)
            verify(found.length > 0, "no text in " + data.tag)
            for (const t of found)
                compare(t.font.family, Theme.fontFamily, data.tag + ": " + t)
        }

        function test_size_and_weight_stay_with_the_inherited_family() {
            const item = createTemporaryObject(sizedText, root)
            compare(item.font.pixelSize, 20)
            compare(item.font.weight, Font.Bold)
            compare(item.font.family, Theme.fontFamily)
        }

        function test_icons_keep_their_own_family() {
            const item = createTemporaryObject(icon, root)
            compare(item.font.family, "Material Icons")
        }
    }
}
