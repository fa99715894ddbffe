#pragma once
// The picture layer: shows the graphic of its picture at natural size at its
// top-left corner, cut off at its edges, with its background colour (the
// parent's) beside and below it; transparent pixels of the graphic show what
// lies below. While the picture is empty, or holds an empty graphic, it
// paints nothing, so whatever lies below shows through.

#include "pictures/picture.h"

#include <QMetaObject>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return m_picture; }
    const TPicture& Picture() const { return m_picture; }

    // Call after the picture's graphic was replaced: follows the new
    // graphic's changes (animation) and repaints.
    void PictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPicture m_picture;
    QMetaObject::Connection m_changedConnection;
};
