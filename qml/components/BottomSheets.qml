pragma Singleton
import QtQuick

// Opens modal bottom sheets from anywhere: the sheet is built when shown and destroyed after
// it closes, so callers keep no sheet objects around.
QtObject {
    id: sheets

    // Opens a sheet over the window of `host` with content from `builder` and returns it;
    // connect to its `finished` signal to continue once it has closed.
    function showAppBottomSheet(host, builder, properties, followKeyboard) {
        // The window's root item, so the sheet spans the whole window whoever asks for it.
        let top = host
        while (top.parent)
            top = top.parent
        const sheet = _sheetComponent.createObject(top, {
            builder: builder,
            builderProperties: properties ?? {},
            followKeyboard: followKeyboard === true
        })
        // Focus goes back to what opened the sheet, so a keyboard user carries on from there.
        const opener = host.Window.activeFocusItem
        sheet.finished.connect(() => {
            sheet.destroy()
            if (opener && opener.visible)
                opener.forceActiveFocus()
        })
        sheet.open()
        return sheet
    }

    property Component _sheetComponent: Component { AppBottomSheet {} }
}
