#pragma once
#include <QQuickImageProvider>

class QQmlEngine;

// Cover images for the scene, as "image://cover/..." followed by the path
// part of the file URL the engine gives (percent-encoded bytes). Qt 5 opens
// a local file by its name as text, which cannot hold a folder name that is
// not UTF-8; this reads the very bytes the URL names.
class Cover_Image_Provider final : public QQuickImageProvider {
public:
    Cover_Image_Provider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;

    // Installs a provider on `engine` under the name the scene uses.
    static void install(QQmlEngine& engine);
};
