/*
 * Builds the command menu from one constant table, so the order of the rows is the order on
 * screen. BuildCommandMenu walks the rows and keeps in `current` the menu that receives the next
 * entry: a SubmenuBegin row moves it into a new submenu, a SubmenuEnd row back to the top menu. An
 * Item row becomes an action that, when triggered, passes the row's member pointer to `run`. No
 * BootCommandMenu object is touched here; which object the handler is called on is up to `run`.
 */
#include "commandmenu.h"

#include "engineering/bootcommandmenu.h"

#include <QAction>
#include <QMenu>

namespace {

enum class Entry { Item, Separator, SubmenuBegin, SubmenuEnd };

// The fields in use depend on `kind`: an Item fills all of them, a SubmenuBegin has no handler,
// and Separator and SubmenuEnd rows hold null throughout, so `kind` has to be checked before the
// strings are read.
struct MenuEntry {
    Entry kind;
    // Becomes the Qt object name, by which findChild() can reach the entry; renaming a row breaks
    // such a lookup.
    const char *name;
    const char *caption; // UTF-8
    // Rows may share a handler: MnRX210_IDCheck and MnIDCheck both run MnRX210_IDCheckClick.
    BootCommandHandler handler;
};

using M = BootCommandMenu;

// The menu as laid out, top to bottom.
const MenuEntry kEntries[] = {
    {Entry::Item, "MnBitRate", "ビットレート合わせ込み", &M::MnBitRateClick},
    {Entry::SubmenuBegin, "N4", "問い合わせコマンド", nullptr},
    {Entry::Item, "MnSupportDevice", "サポートデバイス", &M::MnSupportDeviceClick},
    {Entry::Item, "MnDeviceSelect", "デバイス選択", &M::MnDeviceSelectClick},
    {Entry::Item, "MnClockInfo", "クロックモード問い合わせ", &M::MnClockInfoClick},
    {Entry::Item, "MnSelectClockMode", "クロックモード選択", &M::MnSelectClockModeClick},
    {Entry::Item, "MnTeibaiInfo", "逓倍比問い合わせ", &M::MnTeibaiInfoClick},
    {Entry::Item, "MnGetClockInfo", "動作周波数問い合わせ", &M::MnGetClockInfoClick},
    {Entry::Item, "MnBootAreaInfo", "ブートモード領域情報問い合わせ", &M::MnBootAreaInfoClick},
    {Entry::Item, "MnUserAreaInfo", "ユーザ領域情報問い合わせ", &M::MnUserAreaInfoClick},
    {Entry::Item, "MnEraseBlockInfo", "消去ブロック情報問い合わせ", &M::MnEraseBlockInfoClick},
    {Entry::Item, "MnWriteSizeinfo", "書き込みサイズ問い合わせ", &M::MnWriteSizeinfoClick},
    {Entry::Item, "MnDataAreaChk", "データ領域有無問い合わせ", &M::MnDataAreaChkClick},
    {Entry::Item, "MnDataAreaInfo", "データ領域情報問い合わせ", &M::MnDataAreaInfoClick},
    {Entry::Item, "MnSelectBitRate", "新ビットレート選択", &M::MnSelectBitRateClick},
    {Entry::Item, "MnEraseStatusSet", "書き込み消去ステータス遷移", &M::MnEraseStatusSetClick},
    {Entry::Item, "MnBootProgInfo", "ブートプログラムステータス問い合わせ", &M::MnBootProgInfoClick},
    {Entry::Item, "MnRX210_IDCheck", "ID コードチェック", &M::MnRX210_IDCheckClick},
    {Entry::SubmenuEnd, nullptr, nullptr, nullptr},
    {Entry::SubmenuBegin, "N18", "プログラム / イレーズホストコマンド", nullptr},
    {Entry::Item, "MnSelUserBootArea", "ユーザブート領域書き込み選択", &M::MnSelUserBootAreaClick},
    {Entry::Item, "MnSelUSerArea", "ユーザ領域書き込み選択", &M::MnSelUSerAreaClick},
    {Entry::Item, "MnWrite256Bytes", "256バイト書き込み", &M::MnWrite256BytesClick},
    {Entry::Item, "MnSelErase", "消去選択", &M::MnSelEraseClick},
    {Entry::Item, "MnBlockErase", "ブロック消去", &M::MnBlockEraseClick},
    {Entry::Item, "MnMemRead", "メモリリード", &M::MnMemReadClick},
    {Entry::Item, "MnUserBootSumCheck", "ユーザブート領域サムチェック", &M::MnUserBootSumCheckClick},
    {Entry::Item, "MnUserAreaSumCheck", "ユーザ領域サムチェック", &M::MnUserAreaSumCheckClick},
    {Entry::Item, "MnDataSumCheck", "データ領域チェックサム", &M::MnDataSumCheckClick},
    {Entry::Item, "MnUserBootBlankCheck", "ユーザブート領域ブランクチェック", &M::MnUserBootBlankCheckClick},
    {Entry::Item, "MnUserAreaBlankCheck", "ユーザ領域ブランクチェック", &M::MnUserAreaBlankCheckClick},
    {Entry::Item, "MnReadLockBitStatus", "リードロックビットステータス", &M::MnReadLockBitStatusClick},
    {Entry::Item, "MnProgLockBit", "ロックビットプログラム", &M::MnProgLockBitClick},
    {Entry::Item, "MnEnLockBit", "ロックビット有効", &M::MnEnLockBitClick},
    {Entry::Item, "MnDisaLockBit", "ロックビット無効", &M::MnDisaLockBitClick},
    {Entry::SubmenuEnd, nullptr, nullptr, nullptr},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnReadSts", "ステータスリード", &M::MnReadStsClick},
    {Entry::Item, "MnVer1", "バージョン情報", &M::MnVer1Click},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnErase", "全イレーズ", &M::MnEraseClick},
    {Entry::Item, "MnClrSts", "ステータスクリア", &M::MnClrStsClick},
    {Entry::Item, "MnIDCheck", "ＩＤチェック", &M::MnRX210_IDCheckClick},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnSetProgMode", "プログラムモードへ移行", &M::MnSetProgModeClick},
    {Entry::Item, "MnSetReStart", "リスタート", &M::MnSetReStartClick},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnCRC1", "CRC計算", &M::MnCRC1Click},
    {Entry::Item, "MnCmdCheck", "コマンドチェック", &M::MnCmdCheckClick},
};

} // namespace

void BuildCommandMenu(QMenu *menu, const BootCommandRunner &run)
{
    QMenu *current = menu;
    for (const MenuEntry &e : kEntries) {
        switch (e.kind) {
        case Entry::SubmenuBegin: {
            // The captions hold Japanese text and have to be decoded as UTF-8; the names are plain
            // ASCII, for which Latin-1 is enough.
            QMenu *sub = current->addMenu(QString::fromUtf8(e.caption));
            sub->setObjectName(QString::fromLatin1(e.name));
            current = sub;
            break;
        }
        case Entry::SubmenuEnd:
            // Goes back to the top menu and not to the enclosing one, so the table can nest one
            // level deep: after a submenu inside a submenu, the remaining rows of the outer one
            // would land in the top menu.
            current = menu;
            break;
        case Entry::Separator:
            current->addSeparator();
            break;
        case Entry::Item: {
            QAction *a = current->addAction(QString::fromUtf8(e.caption));
            a->setObjectName(QString::fromLatin1(e.name));
            const BootCommandHandler handler = e.handler;
            // The click comes after this loop, when the caller's `run` may be gone, so the lambda
            // holds copies of both. With `menu` as context, the connection ends when the menu is
            // destroyed.
            QObject::connect(a, &QAction::triggered, menu, [run, handler] { run(handler); });
            break;
        }
        }
    }
}
