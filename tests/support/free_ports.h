#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace corvana::test {

// The first of `count` consecutive ports on 127.0.0.1 that were all free a moment ago, found
// from a port the system handed out; 0 when no such run turned up. Tests use it instead of
// fixed bases, which a running client (12440 / 12450) or a parallel test may hold.
inline int freePortRun(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer seed;
        if (!seed.listen(QHostAddress::LocalHost, 0))
            return 0;
        const int first = seed.serverPort();
        seed.close();
        if (first + count > 65535)
            continue;
        std::vector<std::unique_ptr<QTcpServer>> held;
        bool allFree = true;
        for (int port = first; port < first + count && allFree; ++port) {
            held.push_back(std::make_unique<QTcpServer>());
            allFree = held.back()->listen(QHostAddress::LocalHost, quint16(port));
        }
        if (allFree)
            return first;
    }
    return 0;
}

} // namespace corvana::test
