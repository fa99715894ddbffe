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

void TPicture::LoadFromFile(const QString& path)
{
    const QString extension = ExtractExtension(path);
    const QString key = extension.toLower();
    const auto& formats = FileFormats();
    const FileFormat* format = nullptr;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        if (it->extension == key) {
            format = &*it;
            break;
        }
    }
    if (!format)
        throw EInvalidGraphic("Unbekannte Bilddateierweiterung (." + extension.toStdString() + ")");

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
    // Every reader keeps the whole file in memory; no picture within the
    // readers' bounds (1 GiB of pixels) comes near this size.
    constexpr qint64 kMaxFileBytes = qint64{2} << 30;
    if (file.size() > kMaxFileBytes)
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

    std::unique_ptr<TGraphic> graphic = format->create();
    graphic->LoadFromFileBytes(std::move(bytes));
    m_graphic = std::move(graphic);
}
