#include "core/text/displaytext.h"

namespace {

QString escapeUnit(char32_t code)
{
    const QString digits = QString::number(uint(code), 16).toUpper();
    if (code < 0x100)
        return QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'));
    return QStringLiteral("\\u{") + digits.rightJustified(4, QLatin1Char('0')) + QLatin1Char('}');
}

bool shownAsItIs(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        return false;
    // A surrogate that sanitize() could not pair arrives with its own code and is refused here by
    // category.
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:       // direction overrides, zero-width marks
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return !QChar::isNonCharacter(code);
    }
}

} // namespace

namespace DisplayText {

QString fromDevice(const char *bytes, qsizetype length)
{
    if (!bytes || length <= 0)
        return {};
    while (length > 0 && bytes[length - 1] == '\0')
        --length;
    QString out;
    out.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        // Where char is signed, byte 0xE9 would otherwise be negative and reach escapeUnit() as a
        // huge code.
        const auto b = static_cast<unsigned char>(bytes[i]);
        // A backslash is escaped too, so that a device sending the text
        // "\x1B" cannot pass for one that sent an escape character.
        if (b >= 0x20 && b <= 0x7E && b != '\\')
            out += QLatin1Char(char(b));
        else
            out += escapeUnit(b);
    }
    return out;
}

QString fromDevice(const QByteArray &bytes) { return fromDevice(bytes.constData(), bytes.size()); }

QString sanitize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t code = p[i];
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            code = QChar::surrogateToUcs4(char16_t(code), p[i + 1]);
            units = 2;
        }
        if (shownAsItIs(code))
            out.append(QStringView(p + i, units));
        else
            out += escapeUnit(code);
        // The loop adds one more, so a surrogate pair advances i by two.
        i += units - 1;
    }
    return out;
}

QString shortened(const QString &text, int maxChars)
{
    QString clean = sanitize(text);
    // Leaves room for at least one unit before the three dots.
    if (maxChars < 4)
        maxChars = 4;
    if (clean.size() <= maxChars)
        return clean;
    qsizetype cut = maxChars - 3;
    // A cut between the halves of a surrogate pair would leave a lone high surrogate. With
    // maxChars 10 the cut is 7; a high surrogate at index 6 moves it to 6.
    if (cut > 0 && QChar::isHighSurrogate(clean.at(cut - 1).unicode()))
        --cut;
    return clean.left(cut) + QStringLiteral("...");
}

} // namespace DisplayText
