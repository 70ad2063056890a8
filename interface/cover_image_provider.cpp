#include "interface/cover_image_provider.h"

#include "interface/file_url.h"

#include <QQmlEngine>
#include <fstream>
#include <iterator>

Cover_Image_Provider::Cover_Image_Provider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

void Cover_Image_Provider::install(QQmlEngine& engine)
{
    // The engine owns and deletes the provider.
    engine.addImageProvider(QStringLiteral("cover"), new Cover_Image_Provider());
}

QImage Cover_Image_Provider::requestImage(const QString& id, QSize* size, const QSize& requested_size)
{
    // Qt hands over the URL's path without its leading "/", with escapes of
    // valid UTF-8 already decoded; what is left escaped is decoded here.
    const std::string path = path_of_file_url("file:///" + id.toStdString());
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QImage image;
    if (!file.bad() && !bytes.empty())
        image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (size)
        *size = image.size();
    if (!image.isNull() && requested_size.isValid() && requested_size.width() > 0 && requested_size.height() > 0)
        image = image.scaled(requested_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
