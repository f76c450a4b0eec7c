#pragma once

#include <QString>

namespace corvana {

// The operating system the client was built for and runs on, in the lower-case word people and
// version documents use for it ("windows", "linux", "macos").
inline QString platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace corvana
