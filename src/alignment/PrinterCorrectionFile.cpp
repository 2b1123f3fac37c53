/*
 * Reads and writes per-printer corrections in the printer file through the profile layer, using a
 * strict decimal format both ways, and works out a correction from calibration marks. Reading
 * looks at four keys separately. It checks each value in the file's own unit (mm or per cent),
 * converts per cent to a factor, and adds a problem line for each rejected value. Writing checks
 * the section name first and formats every value with a decimal point. correctionFromMarks inverts
 * the printer's combined error, and describeCorrection renders a correction for display in the
 * desktop locale.
 */
#include "PrinterCorrectionFile.h"

#include "ProfileText.h"

#include <QDir>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fatura::alignment {
namespace {

constexpr char kShiftX[] = "KAYMA_X_MM";
constexpr char kShiftY[] = "KAYMA_Y_MM";
constexpr char kScaleX[] = "OLCEK_X_YUZDE";
constexpr char kScaleY[] = "OLCEK_Y_YUZDE";

// ASCII digits only, independent of locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

double roundTo(double value, double unit) { return std::round(value / unit) * unit; }

} // namespace

QString printerFilePath(const QString& programFolder)
{
    // An empty folder gives the bare file name. A folder already ending in '/' or the native
    // separator gets no second separator.
    if (programFolder.isEmpty() || programFolder.endsWith(u'/') || programFolder.endsWith(QDir::separator()))
        return programFolder + QLatin1String(kPrinterFileName);
    return programFolder + u'/' + QLatin1String(kPrinterFileName);
}

std::optional<double> parseDecimal(QByteArrayView text)
{
    // Checked by hand first: from_chars would take "1e9", "inf" and "nan", which no one types
    // as a shift, and a comma would quietly end the number at "1".
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const qsizetype intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    // At least one integer digit is required, so ".5" and "-" are refused.
    if (i == intStart)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const qsizetype fracStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // A point needs digits after it, so "5." is refused.
        if (i == fracStart)
            return std::nullopt;
    }
    if (i != text.size() || text.size() > 40)
        return std::nullopt;
    // The hand check guarantees at least one character here. from_chars does not accept a leading
    // '+', so it is skipped.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    // "-0" and "-0.0" come back as +0.
    return value == 0 ? 0.0 : value;
}

QByteArray formatDecimal(double value, int maxDecimals)
{
    // Negative zero and non-finite values are written as 0.
    if (value == 0 || !std::isfinite(value))
        value = 0;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, maxDecimals);
    QByteArray text(buffer, ec == std::errc() ? int(end - buffer) : 0);
    // Trailing zeros are trimmed down to one decimal: 99.50 gives "99.5", 2.00 gives "2.0". A
    // result without a point (maxDecimals 0) gets ".0".
    if (text.contains('.')) {
        while (text.endsWith('0') && !text.endsWith(".0"))
            text.chop(1);
    } else {
        text += ".0";
    }
    // A small negative rounded away, e.g. -0.04 at one decimal, prints as "-0.0" and is written as
    // 0.
    if (text == "-0.0")
        text = "0.0";
    return text;
}

bool isStorableName(const QString& printerName)
{
    // Refuses names with surrounding whitespace, a leading ';' or '[', or a ']', line break or
    // NUL. Each would stop a section header from reading back as the same name.
    if (printerName.isEmpty() || printerName.trimmed() != printerName)
        return false;
    if (printerName.startsWith(u';') || printerName.startsWith(u'['))
        return false;
    for (QChar c : printerName)
        if (c == u']' || c == u'\n' || c == u'\r' || c == u'\0')
            return false;
    return true;
}

CorrectionRead readPrinterCorrection(const QString& programFolder, const QString& printerName)
{
    CorrectionRead read;
    // Such a name is never looked up; the default correction is returned with no problems.
    if (!isStorableName(printerName))
        return read;
    const ProfileText text = readProfileFile(printerFilePath(programFolder));
    const QByteArray section = printerName.toUtf8();

    struct Key {
        const char* name;
        double* target;
        double low;
        double high;
        // 1.0 for millimetres; 0.01 turns per cent into a factor.
        double factor; // from the file's unit to the correction's
    };
    report::PrinterCorrection& c = read.correction;
    const Key keys[] = {
        {kShiftX, &c.shiftXmm, -kMaxShiftMm, kMaxShiftMm, 1.0},
        {kShiftY, &c.shiftYmm, -kMaxShiftMm, kMaxShiftMm, 1.0},
        {kScaleX, &c.scaleX, kMinScalePercent, kMaxScalePercent, 0.01},
        {kScaleY, &c.scaleY, kMinScalePercent, kMaxScalePercent, 0.01},
    };
    for (const Key& key : keys) {
        // A NUL byte never stands in a value the reader hands out, so it marks "absent".
        const QByteArray raw = text.value(section, key.name, QByteArrayView("\0", 1));
        if (raw == QByteArrayView("\0", 1))
            continue;
        const std::optional<double> value = parseDecimal(raw);
        // Ranges are checked in file units before conversion. The message shows the raw value cut
        // to 40 characters and bounds such as "90.0 ... 110.0"; that key keeps its default.
        if (!value || *value < key.low || *value > key.high) {
            read.problems << QStringLiteral("%1=%2 (GEÇERLİ ARALIK %3 ... %4, NOKTALI SAYI)")
                                 .arg(QLatin1String(key.name), QString::fromUtf8(raw).left(40),
                                      QString::fromLatin1(formatDecimal(key.low, 2)),
                                      QString::fromLatin1(formatDecimal(key.high, 2)));
            continue;
        }
        *key.target = *value * key.factor;
    }
    return read;
}

void writePrinterCorrection(const QString& programFolder, const QString& printerName,
                            const report::PrinterCorrection& correction)
{
    // Checked before anything is written, so a refused name leaves the file untouched.
    if (!isStorableName(printerName))
        throw std::runtime_error(QStringLiteral("\nBU YAZICININ ADI DÜZELTME DOSYASINA YAZILAMAZ: \"%1\"")
                                     .arg(printerName)
                                     .toUtf8()
                                     .toStdString());
    // Shifts are written with one decimal and scales as per cent with two: a scaleX of 0.9901 is
    // written as "99.01".
    writeProfileStrings(printerFilePath(programFolder), printerName.toUtf8(),
                        {{kShiftX, formatDecimal(correction.shiftXmm, 1)},
                         {kShiftY, formatDecimal(correction.shiftYmm, 1)},
                         {kScaleX, formatDecimal(correction.scaleX * 100.0, 2)},
                         {kScaleY, formatDecimal(correction.scaleY * 100.0, 2)}});
}

std::optional<AxisCorrection> correctionFromMarks(double mark1, double landed1, double mark2, double landed2,
                                                  AxisCorrection inUse)
{
    // Equal marks would divide by zero in the slope. A non-positive scale in use would make the
    // error scale meaningless.
    if (!std::isfinite(mark1) || !std::isfinite(landed1) || !std::isfinite(mark2) || !std::isfinite(landed2)
        || mark1 == mark2 || inUse.scale <= 0)
        return std::nullopt;
    // The sheet went out as inUse.shift + mark * inUse.scale and the printer put that at
    // error.shift + sent * error.scale; the landings give the two together as one line.
    const double slope = (landed2 - landed1) / (mark2 - mark1);
    const double intercept = landed1 - mark1 * slope;
    // A non-positive slope means the marks landed in reverse order or on one spot, which no scale
    // in range can undo.
    if (slope <= 0)
        return std::nullopt;
    const double errorScale = slope / inUse.scale;
    const double errorShift = intercept - errorScale * inUse.shiftMm;
    AxisCorrection result;
    result.scale = roundTo(1.0 / errorScale, 0.0001);
    result.shiftMm = roundTo(-errorShift / errorScale, 0.1);
    // Turns a rounded -0.0 into +0.
    if (result.shiftMm == 0)
        result.shiftMm = 0;
    // The 1e-9 margin keeps a rounded scale that lands a hair outside 90 % or 110 % through
    // floating error from being refused.
    if (std::abs(result.shiftMm) > kMaxShiftMm || result.scale * 100 < kMinScalePercent - 1e-9
        || result.scale * 100 > kMaxScalePercent + 1e-9)
        return std::nullopt;
    return result;
}

QString describeCorrection(const report::PrinterCorrection& correction)
{
    if (correction.isIdentity())
        return QStringLiteral("YOK");
    const QString point = QLocale().decimalPoint();
    const auto number = [&](double v, int decimals, bool sign) {
        QString text = QString::fromLatin1(formatDecimal(v, decimals));
        // formatDecimal trims zeros, so a lone decimal is padded back to two: "99.5" becomes
        // "99.50", "101.0" becomes "101.00".
        if (decimals == 2 && text.indexOf(u'.') == text.size() - 2)
            text += u'0';
        // Positive shifts get a '+'; zero and scales get none.
        if (sign && v > 0)
            text.prepend(u'+');
        // The display uses the desktop's decimal separator, unlike the file, which always uses a
        // point.
        return text.replace(u'.', point);
    };
    return QStringLiteral("KAYMA X %1 mm, Y %2 mm; ÖLÇEK X %%3, Y %%4")
        .arg(number(correction.shiftXmm, 1, true), number(correction.shiftYmm, 1, true),
             number(correction.scaleX * 100, 2, false), number(correction.scaleY * 100, 2, false));
}

} // namespace fatura::alignment
