/*
 * Decides whether an item's focus ring should show: only while the item is visible and has active
 * focus that came from the keyboard. One application-wide filter remembers the kind of the last
 * input, and each KeyboardFocus filters its target's focus events, consulting that memory when the
 * focus reason does not settle the matter. Focus gained by keyboard also scrolls the item into
 * sight.
 */
#include "components/keyboard_focus.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace corvana {

namespace {

// Watches the whole application's input once, for every focus ring.
class InputModality : public QObject
{
public:
    static InputModality &instance()
    {
        // The application owns the watcher and the static holds only a pointer, so it is not
        // deleted a second time at exit. The application object must exist before the first call.
        static InputModality *modality = [] {
            auto *m = new InputModality(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(m);
            return m;
        }();
        return *modality;
    }

    bool keyboard = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // A modifier alone says nothing about how the user navigates: holding Ctrl for a click
            // must not count as keyboard use.
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
                keyboard = true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboard = false;
            break;
        default:
            break;
        }
        // Only observes; returning true would swallow the input for the whole application.
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent)
    : QObject(parent)
{
    // Starts the watcher now rather than at the first question, so that input arriving before then
    // is already recorded.
    if (QCoreApplication::instance())
        InputModality::instance();
}

KeyboardFocus::~KeyboardFocus()
{
    if (m_target)
        m_target->removeEventFilter(this);
}

bool KeyboardFocus::lastInputWasKeyboard()
{
    return QCoreApplication::instance() && InputModality::instance().keyboard;
}

// The old target's filter and connections are removed before the pointer changes, otherwise the
// old item would go on driving this ring.
void KeyboardFocus::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    if (m_target) {
        m_target->removeEventFilter(this);
        disconnect(m_target, nullptr, this, nullptr);
    }
    m_target = target;
    m_fromKeyboard = false;
    if (m_target) {
        m_target->installEventFilter(this);
        connect(m_target, &QQuickItem::activeFocusChanged, this, &KeyboardFocus::update);
        connect(m_target, &QQuickItem::visibleChanged, this, &KeyboardFocus::update);
        // Already focused when the ring was attached: judge by the last input.
        m_fromKeyboard = m_target->hasActiveFocus() && lastInputWasKeyboard();
    }
    emit targetChanged();
    update();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    if (event->type() == QEvent::FocusIn) {
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_fromKeyboard = true;
            break;
        case Qt::MouseFocusReason:
            m_fromKeyboard = false;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            // The window or a popup gave focus back: it stays what it was.
            break;
        // Focus set for other reasons, for instance by code, counts as keyboard focus if a key was
        // the last input.
        default:
            m_fromKeyboard = lastInputWasKeyboard();
            break;
        }
        update();
        // Not done for mouse focus, where the content would move under the pointer.
        if (m_fromKeyboard)
            revealInScrollingView();
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Losing focus to another window or a popup keeps the origin, so the ring can return with
        // the focus; update() still hides it while the item lacks active focus.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_fromKeyboard = false;
        update();
    }
    return false;
}

void KeyboardFocus::update()
{
    const bool shown = m_target && m_fromKeyboard && m_target->hasActiveFocus() && m_target->isVisible();
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void KeyboardFocus::revealInScrollingView()
{
    // The nearest vertical scrolling view (Flickable, ListView, ScrollView's flickable) whose
    // content holds the item; lists scroll their current item themselves.
    QQuickItem *item = m_target;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        // Item views are Flickables as well, so this test has to come before any scrolling. The
        // search ends here and outer views are left alone.
        if (p->inherits("QQuickItemView"))
            return;
        QQuickItem *content = p->property("contentItem").value<QQuickItem *>();
        if (!content)
            return;
        const qreal margin = 12;
        // Content coordinates do not change with scrolling, so the box can be compared directly
        // with contentY.
        const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        // A view may declare how much of its lower edge lies under something floating above
        // it (the dashboard's tab bar): an item there is not in sight.
        const qreal hidden = p->property("keyboardInsetBottom").toReal();
        const qreal viewHeight = p->height() - std::max<qreal>(0, hidden);
        const qreal contentY = p->property("contentY").toReal();
        const qreal contentHeight = p->property("contentHeight").toReal();
        const qreal originY = p->property("originY").toReal();
        // Moves only as far as needed. With contentY 0, a view height of 400 and an item from 390
        // to 430, wanted becomes 430 + 12 - 400 = 42. If both edges are out of sight, the top
        // wins.
        qreal wanted = contentY;
        if (box.top() - margin < contentY)
            wanted = box.top() - margin;
        else if (box.bottom() + margin > contentY + viewHeight)
            wanted = box.bottom() + margin - viewHeight;
        // Stays within the scrollable range: with originY 0 and content 420 high, the 42 above
        // becomes 20. The inner max keeps the upper bound from falling below the lower one when
        // the content is shorter than the view, which clamp does not allow.
        wanted = std::clamp(wanted, originY, std::max(originY, originY + contentHeight - viewHeight));
        // qFuzzyCompare is relative and of no use near zero, hence the 1 added to both sides.
        if (!qFuzzyCompare(wanted + 1, contentY + 1))
            p->setProperty("contentY", wanted);
        return;
    }
}

} // namespace corvana
