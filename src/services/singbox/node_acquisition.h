#pragma once

#include "nodes/subscription.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace corvana {

class PanelAccess;

// Fetches the user's nodes: the panel's own list through the panel access, else the
// subscription link on a client of its own.
class NodeAcquisition
{
public:
    explicit NodeAcquisition(PanelAccess &panel);

    // The panel's own list when it yields any, else the subscription download. Only a failed
    // download (or an empty link) raises.
    QCoro::Task<NodeList> fetchNodes(QString subscriptionLink, QString uuid);
    // "user/server/fetch" converted node by node; raises when the request fails.
    QCoro::Task<NodeList> fetchNativeNodes(QString uuid);
    // Downloads and reads the subscription; raises on an empty link and on any failure.
    static QCoro::Task<NodeList> fetchNodesFromSubscription(QString link);

private:
    PanelAccess &m_panel;
};

} // namespace corvana
