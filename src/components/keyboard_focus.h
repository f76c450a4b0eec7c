#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// Tells whether an item holds focus that came from the keyboard, so a focus ring shows for a
// user who tabs through the window and never for one who clicks. Focus that arrives for no
// input of its own (a page that gives focus back, a sheet that closes) counts as keyboard
// focus only when the last thing the user did was press a key.
//
// Focus that the keyboard brings to an item inside a scrolling view also scrolls the item
// into sight: the user cannot see where focus went otherwise. A view whose lower edge lies
// under a floating bar says how much with a `keyboardInsetBottom` property.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    explicit KeyboardFocus(QObject *parent = nullptr);
    ~KeyboardFocus() override;

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    [[nodiscard]] bool shown() const { return m_shown; }

    // Whether the last input of the application was a key press rather than a pointer.
    [[nodiscard]] static bool lastInputWasKeyboard();

signals:
    void targetChanged();
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void revealInScrollingView();

    QPointer<QQuickItem> m_target;
    bool m_fromKeyboard = false;
    bool m_shown = false;
};

} // namespace corvana
