#pragma once
// Pictures drawn at run time: the update tool button and the program icon.

#include <QIcon>
#include <QImage>

namespace AppIcons {
QIcon updateIcon();   // a chip with an arrow pointing into it
QIcon programIcon();  // the window and version dialog picture
QImage programImage(int size); // the same picture at any size: the desktop icon
} // namespace AppIcons
