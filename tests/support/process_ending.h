#pragma once
#include <QProcess>

namespace test_support {

// Asks a helper process (a server, a player) to end, and kills it when it
// does not within ten seconds.
void end_process(QProcess& process);

} // namespace test_support
