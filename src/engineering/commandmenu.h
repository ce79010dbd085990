#pragma once
// Builds the boot-mode command menu ("コマンド"): every item with its name
// and caption, each wired to its BootCommandMenu handler through `run`.

#include <functional>

class BootCommandMenu;
class QMenu;

using BootCommandHandler = void (BootCommandMenu::*)();
using BootCommandRunner = std::function<void(BootCommandHandler)>;

void BuildCommandMenu(QMenu *menu, const BootCommandRunner &run);
