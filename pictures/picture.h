#pragma once
// The picture object: holds at most one graphic and loads files through a
// table of formats chosen by the file's extension.

#include "pictures/graphic.h"

#include <QString>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct FileFormat {
    QString extension; // lower case, without the dot
    QString description;
    GraphicFactory create;
};

// The process-wide table of formats, in registration order.
std::vector<FileFormat>& FileFormats();
void RegisterFileFormat(const QString& extension, const QString& description, GraphicFactory create);

// The text after the last "." that follows the last "/", "\" or ":" of the
// path; empty when there is none.
QString ExtractExtension(const QString& path);

// The format that reads `path`, by its extension (any case; the table is
// searched from its last row); null when none does.
const FileFormat* FindFileFormat(const QString& path);

// Every reader keeps the whole file in memory; no picture within the
// readers' bounds (1 GiB of pixels) comes near this size.
inline constexpr qint64 kMaxPictureFileBytes = qint64{2} << 30;

class TPicture {
public:
    TGraphic* Graphic() const { return m_graphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // Picks the reader by extension (EInvalidGraphic "Unbekannte
    // Bilddateierweiterung (.%s)" before opening), reads the whole file
    // (EFOpenError "Datei %s kann nicht geöffnet werden" with the path as
    // given, also for a folder or anything else that is not a regular file;
    // EReadError for a file over 2 GiB or a failed read) and replaces the
    // graphic only on success: on any error the previous graphic stays.
    void LoadFromFile(const QString& path);
    // The same for a file's bytes read already; `path` chooses the reader.
    void LoadFromBytes(const QString& path, std::vector<std::uint8_t> bytes);

private:
    void Load(const FileFormat& format, std::vector<std::uint8_t> bytes);

    std::unique_ptr<TGraphic> m_graphic;
};
