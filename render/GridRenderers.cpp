/*
 * Grid painters that draw nothing; DrawOnGridLevel tells two apart by address.
 */
#include "Renderers.h"

void DrawColorMap(CSurface&, const CDrawContext&) {}
void DrawContours(CSurface&, const CDrawContext&) {}
void Draw3DSurface(CSurface&, const CDrawContext&) {}
