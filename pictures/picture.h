#pragma once
// The picture object: holds at most one graphic and loads files through a
// table of formats chosen by the file's extension.

#include "pictures/graphic.h"

#include <QString>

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

private:
    std::unique_ptr<TGraphic> m_graphic;
};
