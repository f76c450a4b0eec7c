.pragma library

// Finding what a view shows, for the component tests.

function byName(item, name) {
    if (!item)
        return null
    if (item.objectName === name)
        return item
    const children = item.children ?? []
    for (let i = 0; i < children.length; ++i) {
        const found = byName(children[i], name)
        if (found)
            return found
    }
    return null
}

// Every descendant (the item included) the predicate accepts, in tree order.
function all(item, predicate) {
    const found = []
    const walk = it => {
        if (!it)
            return
        if (predicate(it))
            found.push(it)
        const children = it.children ?? []
        for (let i = 0; i < children.length; ++i)
            walk(children[i])
    }
    walk(item)
    return found
}

// Drawn on screen: visible and not faded out, up to the root.
function shown(item) {
    for (let it = item; it; it = it.parent) {
        if (!it.visible || it.opacity <= 0)
            return false
    }
    return true
}

function isIcon(item) {
    return item.name !== undefined && item.size !== undefined && item.textFormat !== undefined
}

function isText(item) {
    return item.textFormat !== undefined && item.elide !== undefined && item.font !== undefined && !isIcon(item)
}

// The texts a user can see under item, in tree order.
function shownTextItems(item) {
    return all(item, it => isText(it) && shown(it) && String(it.text).length > 0)
}

function shownTexts(item) {
    return shownTextItems(item).map(it => String(it.text))
}

// The first shown text item whose text is exactly text.
function textItem(item, text) {
    const found = shownTextItems(item).filter(it => String(it.text) === text)
    return found.length > 0 ? found[0] : null
}

// The icon names a user can see under item.
function shownIcons(item) {
    return all(item, it => isIcon(it) && shown(it))
        .map(it => String(it.name))
}
