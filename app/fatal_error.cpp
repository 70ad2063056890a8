/*
 * Reports an unrecoverable error and ends the process: the message always goes to stderr, a modal
 * critical box shows it only when a display can take one, and the exit status is 1 either way.
 */
#include "fatal_error.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>

namespace {

// Without a real display a modal box could never be dismissed.
bool display_available()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

void show_fatal_error(const std::string& message)
{
    std::cerr << "Ormelin 3 Error: " << message << std::endl;
    if (display_available()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ormelin 3 Error"), QString::fromStdString(message),
            QMessageBox::Ok);
        box.exec();
    }
    std::exit(1);
}
