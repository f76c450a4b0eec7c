// The home tab's arrangement: which layout and scale fit the window.
#include "screens/dash/home/home_page_state.h"

#include "screens/dash/home/home_rules.h"

namespace corvana {

int HomePageState::layoutFor(qreal width, qreal height) const
{
    return int(home::layoutFor(QSizeF(width, height)));
}

qreal HomePageState::scaleFor(qreal width, qreal height) const
{
    return home::scaleFor(QSizeF(width, height));
}

} // namespace corvana
