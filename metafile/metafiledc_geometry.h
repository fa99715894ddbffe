#pragma once
// Checks and shapes the parts of the device context (metafiledc*.cpp) share:
// records may hold any number, so transforms and rectangles are checked for
// finite values before they reach the painter.

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <cmath>

inline bool isFinite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m13()) &&
           std::isfinite(t.m21()) && std::isfinite(t.m22()) && std::isfinite(t.m23()) &&
           std::isfinite(t.m31()) && std::isfinite(t.m32()) && std::isfinite(t.m33());
}

inline bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

inline QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}
