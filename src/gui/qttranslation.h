#pragma once
// Qt's own Japanese texts (standard buttons "はい", "キャンセル", the edit
// menus), so that nothing of the window reads in English.

#include <QString>
#include <QStringList>

namespace QtTranslation {
// Where qtbase_ja.qm is looked for, in order: beside the program (a
// packaged copy), then Qt's own translations directory.
QStringList searchDirs();
// Loads and installs the first qtbase_ja.qm found in `dirs`; returns the
// directory it came from, empty when none was found.
QString install(const QStringList &dirs = searchDirs());
} // namespace QtTranslation
