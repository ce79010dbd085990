#pragma once
// Small helpers shared by the windows: fonts close to the layout's and
// placement on the screen.

#include <QFont>

class QWidget;

namespace WidgetUtil {
QFont uiFont(int pixelSize);      // the dialogs' proportional Gothic face
QFont monoGothicFont(int pixelSize);
QFont minchoFont(int pixelSize);  // the log and phase title face
void centerOnScreen(QWidget *window);
} // namespace WidgetUtil
