/*
 * Backs the QML scene tests. The constructor links a Recording_Engine and a heap QML_Interface
 * both ways. browseLibrary builds a Library and its Search_Index, hands both to the interface and
 * keeps shared ownership of them. The write helpers create folders and files under a
 * QTemporaryDir. Other helpers register a renamed font and drive whichever widget file dialog is
 * visible.
 */
#include "scene_fixture.h"
#include "rival_font.h"

#include "interface/file_url.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <filesystem>
#include <fstream>

namespace {

// Returns the first visible top-level QFileDialog, skipping hidden ones, or nullptr when there is
// none.
QFileDialog* visible_file_dialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// Both links are needed: the interface sends the scene's commands to the engine, and the engine
// raises set_loading on the interface when load_library is called.
Scene_Fixture::Scene_Fixture(QObject* parent)
    : QObject(parent)
    , interface(new QML_Interface())
{
    engine.interface = interface;
    interface->set_engine(&engine);
}

// The engine link is cleared before the interface is deleted. The engine, library and search_index
// members are destroyed only after this body runs, so they outlive the interface.
Scene_Fixture::~Scene_Fixture()
{
    interface->set_engine(nullptr);
    delete interface;
}

void Scene_Fixture::browseLibrary(const QVariantList& tracks)
{
    auto next = std::make_shared<Library>();
    for (const QVariant& entry : tracks) {
        // Fields are taken by position, and missing ones become empty strings. For example, ["A",
        // "1999", "B", "01", "T"] gives the path "/music/A/B/01" and a length of "3:00".
        const QStringList fields = entry.toStringList();
        File_Facts facts;
        facts.artist_name = fields.value(0).toStdString();
        facts.year = fields.value(1).toStdString();
        facts.album_title = fields.value(2).toStdString();
        facts.number = fields.value(3).toStdString();
        facts.title = fields.value(4).toStdString();
        facts.length = "3:00";
        next->add_file_facts("/music/" + facts.artist_name + "/" + facts.album_title + "/" + facts.number, facts, "");
    }
    // The library is ordered and numbered before the index is built from it. The interface gets
    // both before the first artist is selected and the list is written.
    next->order_and_number();
    auto next_index = std::make_shared<const Search_Index>(*next);
    interface->attach_library(next, next_index);
    library = std::move(next);
    search_index = std::move(next_index);
    interface->set_selected_artist_index(0);
    interface->build_artist_list();
}

void Scene_Fixture::showOutputDevices(const QVariantList& devices)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const QVariant& device : devices) {
        // Each device is a two-item list; a missing item gives an empty string.
        const QVariantList pair = device.toList();
        entries.emplace_back(pair.value(0).toString().toStdString(), pair.value(1).toString().toStdString());
    }
    interface->set_output_devices(entries);
}

// The path is returned even if mkpath fails.
QString Scene_Fixture::makeFolder(const QString& relative_path)
{
    const QString path = files.filePath(relative_path);
    QDir().mkpath(path);
    return path;
}

QString Scene_Fixture::writeFile(const QString& relative_path, const QString& text)
{
    const QString path = files.filePath(relative_path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Returns an empty string when the file cannot be opened or written; parent folders are
    // created first.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return QString();
    return path;
}

QString Scene_Fixture::writeCover(const QString& relative_folder, bool latin1, const QString& color, int size)
{
    // The folder name is built as raw bytes, so Latin-1 text reaches the file system unchanged.
    const std::string folder = files.path().toStdString() + "/"
        + (latin1 ? relative_folder.toLatin1() : relative_folder.toUtf8()).toStdString();
    std::filesystem::create_directories(folder);
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(color));
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory and written with std::ofstream. An encoding failure gives an
    // empty string.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return QString();
    // By bytes: Qt could not name a folder that is not UTF-8.
    const std::string path = folder + "/cover.png";
    std::ofstream(path, std::ios::binary).write(png.constData(), png.size());
    return QString::fromStdString(file_url(path));
}

QString Scene_Fixture::writeImage(const QString& relative_path, const QString& color, int size)
{
    const QString path = files.filePath(relative_path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(color));
    return image.save(path, "PNG") ? path : QString();
}

QString Scene_Fixture::homePath() const
{
    return QDir::homePath();
}

bool Scene_Fixture::addRivalFont(const QString& family)
{
    // Any TrueType face will do; the scene carries one it never loads.
    QFile source(QStringLiteral(":/QML/Open Sans Semibold.ttf"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // Registration returns -1 on failure. The result is true only when Qt lists the font under
    // exactly `family`, as the renamed name table should make it.
    const int id = QFontDatabase::addApplicationFontFromData(renamed_regular_font(source.readAll(), family));
    return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family);
}

QString Scene_Fixture::fileDialogFolder() const
{
    const QFileDialog* dialog = visible_file_dialog();
    return dialog ? dialog->directory().absolutePath() : QString();
}

bool Scene_Fixture::acceptFileDialogFolder(const QString& folder)
{
    QFileDialog* dialog = visible_file_dialog();
    if (!dialog)
        return false;
    dialog->setDirectory(folder);
    // Selecting the same folder that the dialog shows makes that folder the choice that accept()
    // returns.
    dialog->selectFile(folder);
    // accept() is protected; the dialog's own slot is public.
    QMetaObject::invokeMethod(dialog, &QDialog::accept);
    // Returns true once accept has been invoked, whatever the dialog then does.
    return true;
}
