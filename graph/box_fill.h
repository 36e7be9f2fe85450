#pragma once
// Filling the boxes a node is drawn of on the painter's own thread.
//
// Qt's raster engine hands every fill of 96 spans or more to its thread pool and waits until the
// pool is done. A box gets there from some 32 device rows up (three spans a row: a partly covered
// pixel on either side and the run between), so every node of a canvas at a readable zoom did;
// waking the pool's threads for each costs far more than the fill (three times the whole paint of
// a view of nodes on a quiet machine, ten times on a busy one). The box is filled in pieces that
// stay under that count and give the same pixels, to the bit.
#include <QRectF>

class QPainter;

namespace BtGraphics {

// Fills `box` with the painter's brush and no pen: the pixels of drawRoundedRect(box, radius,
// radius, Qt::AbsoluteSize), or of drawRect(box) for a radius of 0. Antialiased and upright
// pictures only split; any other is filled whole.
void fillBox(QPainter& painter, const QRectF& box, double radius);

// Off only to compare with the whole fill.
inline bool fillBoxesInPieces = true;

}  // namespace BtGraphics
