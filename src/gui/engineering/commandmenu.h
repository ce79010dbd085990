#pragma once
// Builds the boot-mode command menu ("コマンド"): every item with its name
// and caption, each wired to its BootCommandMenu handler through `run`.

#include "core/engineering/bootcommandmenu.h"

#include <functional>

class QMenu;

using BootCommandHandler = BootCommand;
using BootCommandRunner = std::function<void(BootCommand)>;

void buildCommandMenu(QMenu *menu, const BootCommandRunner &run);
