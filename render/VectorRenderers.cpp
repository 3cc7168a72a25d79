/*
 * Both vector drawing functions have empty bodies and leave the surface untouched.
 */
#include "Renderers.h"

void DrawBoundarySheet(CSurface&, const CDrawContext&) {}
void DrawSheet10000(CSurface&, const CDrawContext&) {}
