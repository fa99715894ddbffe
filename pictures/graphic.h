#pragma once
// Base of the graphic classes a picture can hold (bitmap, icon, metafile,
// JPEG, GIF). Readers take the whole file as bytes and throw the program's
// exceptions (engine/exceptions.h); they never read outside the bytes given.

#include <QObject>
#include <QRect>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

class TGraphic : public QObject {
    Q_OBJECT
public:
    ~TGraphic() override = default;

    // Replaces the content from a whole file's bytes.
    virtual void LoadFromBytes(std::span<const std::uint8_t> data) = 0;
    // The same, taking the bytes over: a reader that keeps the file keeps
    // these bytes instead of a copy, so a large file is never held twice.
    virtual void LoadFromFileBytes(std::vector<std::uint8_t> data) { LoadFromBytes(data); }

    virtual bool Empty() const = 0;
    // Natural size in pixels (metafiles: from their header, at 96 dpi).
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Draws the graphic into `dest` (its natural size for the picture layer,
    // any size for a preview). Formats that decode late (icon, JPEG) decode at
    // the first draw and may throw there.
    virtual void Draw(QPainter& painter, const QRect& dest) = 0;

signals:
    // The graphic's look changed (an animation frame); views repaint.
    void Changed();
};
