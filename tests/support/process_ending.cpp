/*
 * Ends a helper with SIGTERM, allowing ten seconds, then SIGKILL with five more seconds.
 */
#include "process_ending.h"

namespace test_support {

void end_process(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace test_support
