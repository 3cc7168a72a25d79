// The pictures of the shell, drawn in code so that they scale to any pixel
// ratio and need no image files at run time: the logo (bitmap 130), the six
// tool bar images (bitmap 128), the application icon (128) and the document
// icon (129). The install step writes the icons as PNG files with the same
// code (res/MakeArtwork.cpp).
#pragma once

#include <QIcon>
#include <QImage>

inline constexpr int LOGO_WIDTH = 192;
inline constexpr int LOGO_HEIGHT = 96;
inline constexpr int TOOLBAR_IMAGE_WIDTH = 16;
inline constexpr int TOOLBAR_IMAGE_HEIGHT = 15;
inline constexpr int TOOLBAR_IMAGES = 6;

// "Tesk" in large silver letters on a slate-blue ground, 192 x 96 logical
// pixels drawn at the given pixel ratio (its devicePixelRatio is set).
QImage LogoImage(qreal dPixelRatio = 1.0);

// Tool bar image nIndex (0 open, 1 print, 2 map settings "Set", 3 colours,
// 4 background, 5 About), 16 x 15 pixels, each pixel nScale device pixels
// wide; transparent where the bitmap shows the button face.
QImage ToolbarImage(int nIndex, int nScale = 1);
QIcon ToolbarIcon(int nIndex);

// The icons, nSize x nSize pixels.
QImage AppIconImage(int nSize);
QImage DocIconImage(int nSize);
QIcon AppIcon();
QIcon DocIcon();
