#include "pictures/picture.h"

#include "engine/exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::vector<FileFormat>& FileFormats()
{
    static std::vector<FileFormat> formats;
    return formats;
}

void RegisterFileFormat(const QString& extension, const QString& description, GraphicFactory create)
{
    FileFormats().push_back({extension.toLower(), description, std::move(create)});
}

QString ExtractExtension(const QString& path)
{
    // On this platform "/" separates folders as well as "\" and ":".
    const qsizetype lastSeparator =
        std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < lastSeparator)
        return {};
    return path.mid(dot + 1);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
}

const FileFormat* FindFileFormat(const QString& path)
{
    const QString key = ExtractExtension(path).toLower();
    const auto& formats = FileFormats();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        if (it->extension == key)
            return &*it;
    }
    return nullptr;
}

namespace {

const FileFormat& FormatOrThrow(const QString& path)
{
    const FileFormat* format = FindFileFormat(path);
    if (!format)
        throw EInvalidGraphic("Unbekannte Bilddateierweiterung (." + ExtractExtension(path).toStdString() +
                              ")");
    return *format;
}

} // namespace

void TPicture::LoadFromFile(const QString& path)
{
    const FileFormat& format = FormatOrThrow(path);

    // Only regular files are read: a folder, a pipe or a device would give no
    // picture, and a pipe or a device might never end.
    const auto openError = [&path] {
        return EFOpenError("Datei " + path.toStdString() + " kann nicht geöffnet werden");
    };
    if (!QFileInfo(path).isFile())
        throw openError();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw openError();
    if (file.size() > kMaxPictureFileBytes)
        throw EReadError();
    // Read into the buffer the reader may keep: the file is held once.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    qint64 done = 0;
    while (done < file.size()) {
        const qint64 read = file.read(reinterpret_cast<char*>(bytes.data()) + done, file.size() - done);
        if (read <= 0)
            break;
        done += read;
    }
    if (file.error() != QFileDevice::NoError)
        throw EReadError();
    bytes.resize(static_cast<std::size_t>(done)); // a file that shrank while being read
    file.close();
    Load(format, std::move(bytes));
}

void TPicture::LoadFromBytes(const QString& path, std::vector<std::uint8_t> bytes)
{
    Load(FormatOrThrow(path), std::move(bytes));
}

void TPicture::Load(const FileFormat& format, std::vector<std::uint8_t> bytes)
{
    std::unique_ptr<TGraphic> graphic = format.create();
    graphic->LoadFromFileBytes(std::move(bytes));
    m_graphic = std::move(graphic);
}
