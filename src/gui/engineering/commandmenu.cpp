#include "gui/engineering/commandmenu.h"

#include "core/engineering/bootcommandmenu.h"

#include <QAction>
#include <QMenu>

namespace {

enum class Entry { Item, Separator, SubmenuBegin, SubmenuEnd };

struct MenuEntry {
    Entry kind;
    const char *name;
    const char *caption; // UTF-8
    BootCommandHandler handler;
};

using M = BootCommandMenu;

// The menu as laid out, top to bottom.
const MenuEntry kEntries[] = {
    {Entry::Item, "MnBitRate", "ビットレート合わせ込み", &M::matchBitRate},
    {Entry::SubmenuBegin, "N4", "問い合わせコマンド", nullptr},
    {Entry::Item, "MnSupportDevice", "サポートデバイス", &M::inquireSupportedDevices},
    {Entry::Item, "MnDeviceSelect", "デバイス選択", &M::selectDevice},
    {Entry::Item, "MnClockInfo", "クロックモード問い合わせ", &M::inquireClockModes},
    {Entry::Item, "MnSelectClockMode", "クロックモード選択", &M::selectClockMode},
    {Entry::Item, "MnTeibaiInfo", "逓倍比問い合わせ", &M::inquireMultiplicationRatios},
    {Entry::Item, "MnGetClockInfo", "動作周波数問い合わせ", &M::inquireOperatingFrequencies},
    {Entry::Item, "MnBootAreaInfo", "ブートモード領域情報問い合わせ", &M::inquireUserBootArea},
    {Entry::Item, "MnUserAreaInfo", "ユーザ領域情報問い合わせ", &M::inquireUserArea},
    {Entry::Item, "MnEraseBlockInfo", "消去ブロック情報問い合わせ", &M::inquireEraseBlocks},
    {Entry::Item, "MnWriteSizeinfo", "書き込みサイズ問い合わせ", &M::inquireWriteSize},
    {Entry::Item, "MnDataAreaChk", "データ領域有無問い合わせ", &M::inquireDataAreaAvailability},
    {Entry::Item, "MnDataAreaInfo", "データ領域情報問い合わせ", &M::inquireDataArea},
    {Entry::Item, "MnSelectBitRate", "新ビットレート選択", &M::selectNewBitRate},
    {Entry::Item, "MnEraseStatusSet", "書き込み消去ステータス遷移", &M::enterProgramEraseState},
    {Entry::Item, "MnBootProgInfo", "ブートプログラムステータス問い合わせ", &M::inquireBootProgramStatus},
    {Entry::Item, "MnRX210_IDCheck", "ID コードチェック", &M::checkIdCode},
    {Entry::SubmenuEnd, nullptr, nullptr, nullptr},
    {Entry::SubmenuBegin, "N18", "プログラム / イレーズホストコマンド", nullptr},
    {Entry::Item, "MnSelUserBootArea", "ユーザブート領域書き込み選択", &M::selectUserBootAreaWrite},
    {Entry::Item, "MnSelUSerArea", "ユーザ領域書き込み選択", &M::selectUserAreaWrite},
    {Entry::Item, "MnWrite256Bytes", "256バイト書き込み", &M::write256Bytes},
    {Entry::Item, "MnSelErase", "消去選択", &M::selectErase},
    {Entry::Item, "MnBlockErase", "ブロック消去", &M::eraseBlock},
    {Entry::Item, "MnMemRead", "メモリリード", &M::readMemory},
    {Entry::Item, "MnUserBootSumCheck", "ユーザブート領域サムチェック", &M::sumUserBootArea},
    {Entry::Item, "MnUserAreaSumCheck", "ユーザ領域サムチェック", &M::sumUserArea},
    {Entry::Item, "MnDataSumCheck", "データ領域チェックサム", &M::sumDataArea},
    {Entry::Item, "MnUserBootBlankCheck", "ユーザブート領域ブランクチェック", &M::blankCheckUserBootArea},
    {Entry::Item, "MnUserAreaBlankCheck", "ユーザ領域ブランクチェック", &M::blankCheckUserArea},
    {Entry::Item, "MnReadLockBitStatus", "リードロックビットステータス", &M::readLockBitStatus},
    {Entry::Item, "MnProgLockBit", "ロックビットプログラム", &M::programLockBit},
    {Entry::Item, "MnEnLockBit", "ロックビット有効", &M::enableLockBits},
    {Entry::Item, "MnDisaLockBit", "ロックビット無効", &M::disableLockBits},
    {Entry::SubmenuEnd, nullptr, nullptr, nullptr},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnReadSts", "ステータスリード", &M::readStatus},
    {Entry::Item, "MnVer1", "バージョン情報", &M::readVersion},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnErase", "全イレーズ", &M::eraseAll},
    {Entry::Item, "MnClrSts", "ステータスクリア", &M::clearStatus},
    {Entry::Item, "MnIDCheck", "ＩＤチェック", &M::checkIdCode},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnSetProgMode", "プログラムモードへ移行", &M::enterProgramMode},
    {Entry::Item, "MnSetReStart", "リスタート", &M::restart},
    {Entry::Separator, nullptr, nullptr, nullptr},
    {Entry::Item, "MnCRC1", "CRC計算", &M::computeCrc},
    {Entry::Item, "MnCmdCheck", "コマンドチェック", &M::checkCommands},
};

} // namespace

void buildCommandMenu(QMenu *menu, const BootCommandRunner &run)
{
    QMenu *current = menu;
    for (const MenuEntry &e : kEntries) {
        switch (e.kind) {
        case Entry::SubmenuBegin: {
            QMenu *sub = current->addMenu(QString::fromUtf8(e.caption));
            sub->setObjectName(QString::fromLatin1(e.name));
            current = sub;
            break;
        }
        case Entry::SubmenuEnd:
            current = menu;
            break;
        case Entry::Separator:
            current->addSeparator();
            break;
        case Entry::Item: {
            QAction *a = current->addAction(QString::fromUtf8(e.caption));
            a->setObjectName(QString::fromLatin1(e.name));
            const BootCommandHandler handler = e.handler;
            QObject::connect(a, &QAction::triggered, menu, [run, handler] { run(handler); });
            break;
        }
        }
    }
}
