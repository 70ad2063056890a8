/*
 * Opens a folder in the desktop's file manager through a local-file URL, and derives a track's
 * folder from its path.
 */
#include "folder_opener.h"

#include <QDesktopServices>
#include <QUrl>

void Desktop_Folder_Opener::open_folder(const std::string& folder_utf8)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder_utf8)));
}

std::string containing_folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/a/b.flac" gives "/a", "/x" gives "", and "x" stays "x".
    return slash == std::string::npos ? path : path.substr(0, slash);
}
