/*
 * Parses and adjusts layout positions written as "top | left". SplitPosition splits at the last
 * separator, trims both sides and reads each as a 32-bit integer, defaulting to 0. NudgePosition
 * moves one side by a step, clamps it to the int32 range and rebuilds the text. The side it does
 * not move keeps its original text, even when that text was not a number.
 */
#include "Position.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace fatura {

namespace {

// Every code point up to 0x20 counts as blank: control characters as well as space.
bool isTrimmed(QChar c) { return c.unicode() <= 0x20; }

QStringView trimmed(QStringView v)
{
    while (!v.isEmpty() && isTrimmed(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isTrimmed(v.back()))
        v.chop(1);
    return v;
}

// Accepts an optional sign followed by one or more ASCII digits and nothing else. An empty text, a
// bare sign, any other character, or a value outside int32 gives nullopt.
std::optional<qint32> wholeNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Magnitude up to one past the largest int32, enough to tell any overflow.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capping at limit + 1 keeps long digit strings from overflowing qint64 while still
        // telling cases apart. "-2147483648" reaches limit and fits once negated, whereas
        // "2147483648" also reaches limit and is rejected as too large.
        magnitude = std::min(magnitude * 10 + (c - u'0'), limit + 1);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

qint32 saturated(qint64 value)
{
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

SplitPositionResult SplitPosition(QStringView text, QChar separator)
{
    // With two separators, as in "1 | 2 | 3", the top text is "1 | 2", which reads as 0, and the
    // left value is 3.
    const qsizetype bar = text.lastIndexOf(separator);
    // Without a separator the whole text is the left side and the top is empty. So "40" gives top
    // 0 and left 40.
    const QStringView top = bar < 0 ? QStringView() : trimmed(text.first(bar));
    const QStringView left = trimmed(bar < 0 ? text : text.sliced(bar + 1));
    SplitPositionResult result;
    result.topText = top.toString();
    result.leftText = left.toString();
    // Text that does not parse gives 0 here, but topText and leftText keep the raw text.
    result.top = wholeNumber(top).value_or(0);
    result.left = wholeNumber(left).value_or(0);
    return result;
}

QString NudgePosition(QStringView position, NudgeDirection direction, int step)
{
    SplitPositionResult p = SplitPosition(position);
    switch (direction) {
    // Widening to qint64 before adding the step avoids int overflow, and saturated holds the
    // result at the int32 limits. For example, top 2147483647 moved Down by 5 stays 2147483647.
    case NudgeDirection::Up: p.topText = QString::number(saturated(qint64(p.top) - step)); break;
    case NudgeDirection::Down: p.topText = QString::number(saturated(qint64(p.top) + step)); break;
    case NudgeDirection::Left: p.leftText = QString::number(saturated(qint64(p.left) - step)); break;
    case NudgeDirection::Right: p.leftText = QString::number(saturated(qint64(p.left) + step)); break;
    }
    // The text is rebuilt with " | ", so "12|40" moved Right by 1 becomes "12 | 41".
    return p.topText + QStringLiteral(" | ") + p.leftText;
}

} // namespace fatura
