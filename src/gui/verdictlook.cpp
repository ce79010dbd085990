/*
 * Turns the English verdicts, phase names, front-end names and target errors of an update into
 * Japanese for display, and draws selected table rows so that their text colour survives. The
 * lookups scan a table from the top and take the first match; a string that matches nothing comes
 * back unchanged. For a selected row, paint() first runs the base class, which calls
 * initStyleOption() on its own copy of the option, and then draws a frame from the caller's
 * option, where the full highlight colour is still in place.
 */
#include "gui/verdictlook.h"

#include "fleet/historyentry.h"
#include "core/update/updatephases.h"

#include <QPainter>
#include <QRegularExpression>

namespace VerdictLook {

namespace {

struct VerdictWord {
    ModuleVerdict verdict;
    const char *word;
};

// Both word() overloads and the colour() that takes a name read this table. A verdict without a
// row here gets a null word, or, when looked up by name, its name unchanged and no colour. The
// words are UTF-8 and have to be decoded with fromUtf8().
const VerdictWord kVerdicts[] = {
    {ModuleVerdict::Pending, "待機中"},   {ModuleVerdict::Updated, "OK"},   {ModuleVerdict::Failed, "NG"},
    {ModuleVerdict::NotFound, "未検出"},  {ModuleVerdict::Refused, "拒否"}, {ModuleVerdict::Error, "エラー"},
    {ModuleVerdict::Interrupted, "中断"},
};

struct NameWord {
    const char *name;
    const char *word;
};

// The steps around the update table's rows, and the rows that log no
// phase line of their own.
const NameWord kOtherPhases[] = {
    {"search", "検索"},
    {"model", "機種"},
    {"image", "ROMデータ"},
    {"program-mode", "プログラムモード"},
    {"restart", "再起動"},
};

const NameWord kFrontEnds[] = {
    {"window", "ウィンドウ"},
    {"batch", "バッチ"},
    {"fleet", "一括"},
    {"line", "ライン一括"},
};

// The update table's name of a row: its OK line up to the colon
// ("ライト     : OK" -> "ライト").
QString tablePhaseWord(const QString &failedPhase)
{
    int count = 0;
    const UpdatePhase *phases = updatePhases(&count);
    for (int i = 0; i < count; ++i) {
        const UpdatePhase &p = phases[i];
        // A row with a null okLine has no word to give, so it is passed over before its name is
        // compared.
        if (!p.okLine || failedPhaseName(stepOf(p.id)) != failedPhase)
            continue;
        return QString::fromUtf8(p.okLine).section(QLatin1Char(':'), 0, 0).trimmed();
    }
    // A null string tells phaseWord() that no row matched, and it then shows the name itself.
    return QString();
}

// The targets' parser's reasons, and how the window says them. Group 1 is
// what a targets file's reason starts with (its name and line number),
// kept as it is; so are the addresses and tokens quoted.
struct ReasonPattern {
    // Anchored at both ends, so a pattern has to account for the whole reason and not just a part
    // of it.
    const char *english;
    // Gets the successful match and builds the complete text, the prefix in group 1 included. It
    // is a plain function pointer, so the lambdas in the table cannot capture anything.
    QString (*japanese)(const QRegularExpressionMatch &m);
};

QString notHost(const QString &what) { return what + QStringLiteral("（機器のアドレスではありません）"); }

// The prefix group is lazy where an address pattern follows it: a greedy one would swallow the
// address and leave only its last digit for group 2.
const ReasonPattern kReasons[] = {
    {"^(.*?)not an IPv4 address: (.*)$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("IPv4アドレスではありません: ") + m.captured(2); }},
    {"^(.*?)not a TCP port: (.*)$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("ポート番号ではありません: ") + m.captured(2); }},
    {"^(.*?)target given twice: (.*?)(?: \\(lines ([0-9]+) and ([0-9]+)\\))?$",
     [](const QRegularExpressionMatch &m) {
         QString text = m.captured(1) + QStringLiteral("同じモジュールが二度指定されています: ") + m.captured(2);
         if (!m.captured(3).isEmpty())
             text += QStringLiteral("（%1行目と%2行目）").arg(m.captured(3), m.captured(4));
         return text;
     }},
    {"^(.*?)0\\.0\\.0\\.0 is not a host address$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("0.0.0.0 は機器のアドレスではありません"); }},
    {"^(.*?)255\\.255\\.255\\.255 is the broadcast address, not a host$",
     [](const QRegularExpressionMatch &m) {
         return m.captured(1) + notHost(QStringLiteral("255.255.255.255 はブロードキャストアドレスです"));
     }},
    {"^(.*?)([0-9.]+) is the broadcast address of the PC's network ([0-9./]+), not a host$",
     [](const QRegularExpressionMatch &m) {
         return m.captured(1)
             + notHost(QStringLiteral("%1 はPCのネットワーク %2 のブロードキャストアドレスです").arg(m.captured(2), m.captured(3)));
     }},
    {"^(.*?)([0-9.]+) is a multicast address, not a host$",
     [](const QRegularExpressionMatch &m) {
         return m.captured(1) + notHost(m.captured(2) + QStringLiteral(" はマルチキャストアドレスです"));
     }},
    {"^(.*): larger than ([0-9]+) bytes$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral(": %1バイトを超えるファイルです").arg(m.captured(2)); }},
    {"^(.*?)a symbolic link; not followed$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("シンボリックリンクです（たどりません）"); }},
    {"^(.*?)not a regular file$",
     [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("通常のファイルではありません"); }},
};

} // namespace

QString word(ModuleVerdict verdict)
{
    for (const VerdictWord &v : kVerdicts)
        if (v.verdict == verdict)
            return QString::fromUtf8(v.word);
    return QString();
}

QString word(const QString &verdictName)
{
    // The parameter hides the function of the same name, hence the leading ::. Pending is skipped,
    // so its name is returned as it came and not as the word for a module that has not started.
    for (const VerdictWord &v : kVerdicts)
        if (v.verdict != ModuleVerdict::Pending && ::verdictName(v.verdict) == verdictName)
            return QString::fromUtf8(v.word);
    return verdictName;
}

QString phaseWord(const QString &failedPhase)
{
    // These names are tried before the update table, so a name found in both takes its word from
    // here.
    for (const NameWord &p : kOtherPhases)
        if (failedPhase == QLatin1String(p.name))
            return QString::fromUtf8(p.word);
    const QString table = tablePhaseWord(failedPhase);
    return table.isEmpty() ? failedPhase : table;
}

QString frontEndWord(const QString &frontEnd)
{
    for (const NameWord &f : kFrontEnds)
        if (frontEnd == QLatin1String(f.name))
            return QString::fromUtf8(f.word);
    return frontEnd;
}

QString targetReason(const QString &reason)
{
    for (const ReasonPattern &p : kReasons) {
        const QRegularExpression re(QString::fromLatin1(p.english));
        const QRegularExpressionMatch m = re.match(reason);
        // The first matching pattern decides; a new pattern that overlaps another has to stand
        // before it to have an effect.
        if (m.hasMatch())
            return p.japanese(m);
    }
    return reason;
}

QColor colour(bool ok) { return ok ? QColor(Qt::blue) : QColor(Qt::red); }

QColor colour(const QString &verdictName)
{
    // The match is handed on as a ModuleVerdict, so the rule that only Updated is blue stays in
    // one place, the inline overload. Without a match the colour is invalid, which callers can
    // test with isValid().
    for (const VerdictWord &v : kVerdicts)
        if (v.verdict != ModuleVerdict::Pending && ::verdictName(v.verdict) == verdictName)
            return colour(v.verdict);
    return QColor();
}

} // namespace VerdictLook

QColor VerdictRowDelegate::selectionTint(const QPalette &palette)
{
    // A fifth of the highlight on the base: light enough that the red text
    // keeps a contrast of 3:1 and more on it.
    const QColor high = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // One part highlight to four parts base, per channel and in whole numbers: a highlight channel
    // of 120 on a base of 255 gives (120 + 1020) / 5 = 228.
    auto mix = [](int h, int b) { return (h + 4 * b) / 5; };
    return QColor(mix(high.red(), base.red()), mix(high.green(), base.green()), mix(high.blue(), base.blue()));
}

void VerdictRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // Has to come first: the base class puts the row's ForegroundRole into the palette's Text
    // brush, which is copied below.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected))
        return;
    // The row's own text colour (its verdict's, else the normal text) on
    // the tint, in every colour group: the window need not be active.
    const QColor tint = selectionTint(option->palette);
    // The tint is worked out before this loop because the loop overwrites the Highlight it is
    // mixed from; computed again afterwards, it would come out paler still.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        option->palette.setColor(group, QPalette::Highlight, tint);
        option->palette.setBrush(group, QPalette::HighlightedText, option->palette.brush(group, QPalette::Text));
    }
}

void VerdictRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The frame has to follow the base class, whose background would otherwise be painted over the
    // lines.
    QStyledItemDelegate::paint(painter, option, index);
    paintSelectionFrame(painter, option);
}

void VerdictRowDelegate::paintSelectionFrame(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Selected))
        return;
    // The tint alone is faint: the row is framed in the highlight itself.
    painter->save();
    // The pen is changed between save() and restore() so that the highlight colour does not carry
    // over to whatever is painted next.
    painter->setPen(option.palette.color(QPalette::Active, QPalette::Highlight));
    // Only horizontal lines are drawn, so the cells of a row join into one band without dividers.
    // Both lie inside the cell: with a top of 20 and a height of 24 they are at y 20 and 43.
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}
