#include "widgets/imagecanvas.h"

#include "engine/exceptions.h"
#include "pictures/tbitmap.h"
#include "widgets/image.h"

void CheckImageCanvas(const TImage& image)
{
    TGraphic* graphic = image.Picture().Graphic();
    if (graphic && !qobject_cast<TBitmap*>(graphic))
        throw EInvalidOperation("Ein Bild kann nur geändert werden, wenn es ein Bitmap enthält");
}

TBitmap& ImageCanvas(TImage& image)
{
    CheckImageCanvas(image);
    if (auto* held = qobject_cast<TBitmap*>(image.Picture().Graphic()))
        return *held;
    // A layer of no size (a window shrunk to nothing) gets an empty bitmap,
    // which is saved as an empty file.
    std::unique_ptr<TBitmap> created = image.width() > 0 && image.height() > 0
                                           ? TBitmap::CreateDisplayBitmap(image.width(), image.height())
                                           : std::make_unique<TBitmap>();
    TBitmap& bitmap = *created;
    image.Picture().SetGraphic(std::move(created));
    image.PictureChanged();
    return bitmap;
}
