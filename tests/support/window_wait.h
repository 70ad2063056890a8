#pragma once
#include <QProcessEnvironment>
#include <QtGlobal>

#include <string>

namespace test_support {

// The id of the first visible window of process `pid` on the display that
// `environment` names; empty when none came within `timeout_s`. Asked again
// and again rather than with xdotool's --sync: a window the toolkit makes
// and destroys while the search looks at it ends that search with an error.
std::string window_of_process(qint64 pid, const QProcessEnvironment& environment, int timeout_s = 30);

} // namespace test_support
