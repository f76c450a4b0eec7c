#pragma once

#include <QString>

namespace corvana {

// Ends every process, other than this one, whose executable is the file at `executablePath`:
// a core left running by a crashed or killed client would hold the ports and, in TUN mode,
// the routes. Logs each process it ends or fails to end; never raises.
void killStrayCoreProcesses(const QString &executablePath);

} // namespace corvana
