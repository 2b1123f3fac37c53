/*
 * Reads a form picture, either a raster image through QImageReader or the first page of a PDF when
 * Qt PDF is built in. The result is a display-sized RGB32 image plus the form's natural size in
 * millimetres. formBackground() turns that into a lightened picture placed in tenths of a
 * millimetre, ready for the page painter. FormStore keeps one copy of the file in the program
 * folder, and keeps its name and placement in one profile section. It reads the profile lazily on
 * first use and emits changed after each successful change; each failure is thrown.
 */
#include "FormPicture.h"

#include "FileError.h"
#include "PrinterCorrectionFile.h"
#include "ProfileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#ifdef FATURA_HAVE_QT_PDF
#include <QPdfDocument>
#endif

#include <cmath>
#include <stdexcept>

namespace fatura::alignment {
namespace {

// This profile section holds the copy's file name and its placement.
constexpr char kSection[] = "FORM_RESMI";
constexpr double kA4WidthMm = 210.0;
constexpr double kA4HeightMm = 297.0;

// The message travels in the exception as UTF-8 and is turned back into a QString by FormStore.
[[noreturn]] void refuse(const QString& message) { throw std::runtime_error(message.toUtf8().toStdString()); }

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

QSize displaySize(QSize full)
{
    // The long side is cut down to kDisplayLongSide, and the short side is scaled by the same
    // factor, rounded, and kept at least 1; smaller pictures keep their size.
    const int longSide = std::max(full.width(), full.height());
    if (longSide <= kDisplayLongSide)
        return full;
    const double f = double(kDisplayLongSide) / longSide;
    return QSize(std::max(1, int(std::lround(full.width() * f))), std::max(1, int(std::lround(full.height() * f))));
}

// Qt gives a picture without a resolution of its own the screen's 96 dpi; that, and values no
// scanner writes, count as none.
std::optional<QSizeF> physicalSizeMm(QSize fullPixels, int dotsPerMeterX, int dotsPerMeterY)
{
    // 400 and 200000 dots per metre are about 10 and 5080 dpi. For example, 2480 pixels at 11811
    // dots per metre (300 dpi) give 2480 × 1000 / 11811 ≈ 210 mm.
    const auto usable = [](int dpm) { return dpm > 400 && dpm < 200000 && std::abs(dpm - 3780) > 1; };
    if (!usable(dotsPerMeterX) || !usable(dotsPerMeterY))
        return std::nullopt;
    return QSizeF(fullPixels.width() * 1000.0 / dotsPerMeterX, fullPixels.height() * 1000.0 / dotsPerMeterY);
}

FormPicture loadPdfPage(const QString& path)
{
#ifdef FATURA_HAVE_QT_PDF
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        refuse(QStringLiteral("\nPDF DOSYASI OKUNAMADI:\n%1").arg(shown(path)));
    if (document.pageCount() < 1)
        refuse(QStringLiteral("\nPDF DOSYASINDA SAYFA YOK:\n%1").arg(shown(path)));
    // A page of 595 × 842 points gives 595 × 25.4 / 72 ≈ 209.9 by 297.0 mm. A PDF page size is
    // physical, so it always counts as coming from the resolution.
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0 && points.height() > 0))
        refuse(QStringLiteral("\nPDF DOSYASININ İLK SAYFASI BOŞ:\n%1").arg(shown(path)));
    FormPicture picture;
    picture.naturalMm = points * 25.4 / 72.0;
    picture.fromResolution = true;
    // The page is rendered so that its long side is kDisplayLongSide, like a reduced raster
    // picture.
    const double scale = kDisplayLongSide / std::max(points.width(), points.height());
    picture.display = document.render(0, (points * scale).toSize()).convertToFormat(QImage::Format_RGB32);
    if (picture.display.isNull())
        refuse(QStringLiteral("\nPDF DOSYASININ İLK SAYFASI ÇİZİLEMEDİ:\n%1").arg(shown(path)));
    return picture;
#else
    refuse(
        QStringLiteral("\nBU KURULUMDA PDF OKUNAMIYOR.\nFORMUN SAYFASINI PNG YA DA JPEG OLARAK KAYDEDİP ONU SEÇİN:\n%1")
            .arg(shown(path)));
#endif
}

double clampedOr(const ProfileText& text, const char* key, double fallback, double low, double high)
{
    const std::optional<double> v = parseDecimal(text.value(kSection, key, ""));
    // A missing key, a value that does not parse, or one outside low..high gives the fallback; the
    // value is never clamped.
    return v && *v >= low && *v <= high ? *v : fallback;
}

} // namespace

bool canReadPdf()
{
#ifdef FATURA_HAVE_QT_PDF
    return true;
#else
    return false;
#endif
}

FormPicture loadFormPicture(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        refuse(QStringLiteral("\nRESİM DOSYASI BULUNAMADI:\n%1").arg(shown(path)));
    if (info.size() == 0)
        refuse(QStringLiteral("\nRESİM DOSYASI BOŞ:\n%1").arg(shown(path)));
    QFile probe(path);
    // A PDF is recognised by its first five bytes, whatever its extension.
    if (probe.open(QIODevice::ReadOnly) && probe.peek(5) == "%PDF-")
        return loadPdfPage(path);

    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size from the header comes first: a picture too large is refused before anything of
    // it is decoded, whatever else may be wrong with it.
    const QSize full = reader.size();
    // The product is taken in 64 bits, so that a huge size in a header cannot overflow int.
    if (full.isValid() && qint64(full.width()) * full.height() > kMaxFormPixels)
        refuse(QStringLiteral(
                   "\nRESİM ÇOK BÜYÜK: %1 × %2 PİKSEL.\nFORMU 300 DPI YA DA DAHA DÜŞÜK ÇÖZÜNÜRLÜKTE TARAYIN.\n%3")
                   .arg(full.width())
                   .arg(full.height())
                   .arg(shown(path)));
    if (!reader.canRead() || !full.isValid())
        refuse(QStringLiteral("\nRESİM OKUNAMADI (PNG, JPEG, TIFF YA DA BMP OLMALI):\n%1").arg(shown(path)));
    if (full.isEmpty())
        refuse(QStringLiteral("\nRESİM BOŞ:\n%1").arg(shown(path)));
    // The picture is decoded straight at its display size, never at full size.
    reader.setScaledSize(displaySize(full));
    QImage image = reader.read();
    if (image.isNull())
        refuse(QStringLiteral("\nRESİM OKUNAMADI: %1\n%2").arg(reader.errorString(), shown(path)));

    FormPicture picture;
    // The millimetre size comes from the full pixel count, not the reduced one.
    const std::optional<QSizeF> mm = physicalSizeMm(full, image.dotsPerMeterX(), image.dotsPerMeterY());
    picture.fromResolution = mm.has_value();
    // Without a usable resolution the picture is taken to be A4, and fromResolution says which of
    // the two cases applies.
    picture.naturalMm = mm.value_or(QSizeF(kA4WidthMm, kA4HeightMm));
    picture.display = image.convertToFormat(QImage::Format_RGB32);
    return picture;
}

report::FormBackground formBackground(const FormPicture& picture, const FormPlacement& placement, QSizeF)
{
    report::FormBackground form;
    const double scale = placement.scalePercent / 100.0;
    // The place is in tenths of a millimetre, like the page: a shift of 1.5 mm is 15, and a 210 mm
    // picture at 105 % is 2205 wide.
    form.place = QRectF(placement.shiftXmm * 10.0, placement.shiftYmm * 10.0, picture.naturalMm.width() * 10.0 * scale,
                        picture.naturalMm.height() * 10.0 * scale);
    // Lightened toward white, so that the page's own black stays readable over the form.
    QImage light = picture.display;
    // keep is the share of each channel's darkness that is kept, in 256ths. Lightness 0 keeps 256
    // and leaves pixels unchanged; lightness 50 keeps 128, so black 0 becomes 255 − (255 × 128 >>
    // 8) = 128.
    const int keep = int(std::lround(256 * (100.0 - std::clamp(placement.lightnessPercent, 0.0, 100.0)) / 100.0));
    for (int y = 0; y < light.height(); ++y) {
        // Writing to the scan line detaches the copy from picture.display. Reading the scan lines
        // as QRgb relies on display being RGB32, and both loaders convert to that format.
        auto* line = reinterpret_cast<QRgb*>(light.scanLine(y));
        for (int x = 0; x < light.width(); ++x) {
            const QRgb p = line[x];
            const auto lift = [keep](int v) { return 255 - (((255 - v) * keep) >> 8); };
            line[x] = qRgb(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)));
        }
    }
    form.picture = light;
    return form;
}

FormStore::FormStore(const QString& programFolder, QObject* parent) : QObject(parent), folder_(programFolder) {}

void FormStore::ensureLoaded()
{
    // The profile is read once, on the first call of any public method.
    if (loaded_)
        return;
    loaded_ = true;
    const ProfileText text = readProfileFile(QDir(folder_).filePath(QLatin1String(kFormFileName)));
    const QString file = QString::fromUtf8(text.value(kSection, "DOSYA", ""));
    placement_.shiftXmm = clampedOr(text, "KAYMA_X_MM", 0, -100, 100);
    placement_.shiftYmm = clampedOr(text, "KAYMA_Y_MM", 0, -100, 100);
    placement_.scalePercent = clampedOr(text, "OLCEK_YUZDE", 100, 50, 200);
    placement_.lightnessPercent = clampedOr(text, "ACIKLIK_YUZDE", 50, 0, 95);
    // Only a copy of our own, by bare name: the file never points the program elsewhere.
    if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\')
        || !file.startsWith(QLatin1String(kFormCopyBaseName)))
        return;
    try {
        picture_ = loadFormPicture(QDir(folder_).filePath(file));
        file_ = file;
    } catch (const std::exception& e) {
        // A copy that fails to load leaves no picture and an empty file name. The reason is kept
        // in problem_ for FormDesigner::reportFormProblem().
        problem_ = QString::fromUtf8(e.what());
    }
}

void FormStore::choose(const QString& path)
{
    ensureLoaded();
    // The new file is read first, so a picture that cannot be used throws before anything is
    // copied or written.
    FormPicture picture = loadFormPicture(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString name = QLatin1String(kFormCopyBaseName) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    const QString target = QDir(folder_).filePath(name);
    // When the chosen file already is our copy, it is not copied onto itself.
    if (QFileInfo(path).canonicalFilePath() != QFileInfo(target).canonicalFilePath()) {
        QFile source(path);
        // QSaveFile replaces the target only on commit(), so a failed copy leaves the previous
        // file as it was.
        QSaveFile copy(target);
        if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Unable to write to %1").arg(shown(target)));
        while (!source.atEnd()) {
            // The file is copied 1 MiB at a time, and an empty read before the end counts as a
            // failed write.
            const QByteArray chunk = source.read(1 << 20);
            if (chunk.isEmpty() || copy.write(chunk) != chunk.size()) {
                copy.cancelWriting();
                throw FileError(QStringLiteral("Unable to write to %1").arg(shown(target)));
            }
        }
        if (!copy.commit())
            throw FileError(QStringLiteral("Unable to write to %1").arg(shown(target)));
    }
    // A new picture starts from the default placement. If writing the profile fails, the old
    // placement is put back and the error is passed on.
    const FormPlacement fresh;
    FormPlacement kept = placement_;
    placement_ = fresh;
    try {
        writePlacement(name);
    } catch (...) {
        placement_ = kept;
        throw;
    }
    // An earlier copy under another extension is not ours to keep any more.
    if (!file_.isEmpty() && file_ != name)
        QFile::remove(QDir(folder_).filePath(file_));
    file_ = name;
    picture_ = std::move(picture);
    problem_.clear();
    emit changed();
}

void FormStore::setPlacement(const FormPlacement& placement)
{
    ensureLoaded();
    const FormPlacement kept = placement_;
    placement_ = placement;
    try {
        // The current file name is written along with the placement, since writePlacement()
        // rewrites every key of the section.
        writePlacement(file_);
    } catch (...) {
        placement_ = kept;
        throw;
    }
    emit changed();
}

void FormStore::remove()
{
    ensureLoaded();
    // Without a loaded picture, nothing is written or removed.
    if (!picture_)
        return;
    // Only the file name is cleared; the placement keys stay in the profile.
    writeProfileStrings(QDir(folder_).filePath(QLatin1String(kFormFileName)), kSection, {{"DOSYA", ""}});
    QFile::remove(QDir(folder_).filePath(file_));
    file_.clear();
    picture_.reset();
    emit changed();
}

report::FormBackground FormStore::background(QSizeF sheetTenths)
{
    ensureLoaded();
    // The null background this returns makes DesignerSheet draw no form.
    if (!picture_)
        return {};
    return formBackground(*picture_, placement_, sheetTenths);
}

void FormStore::writePlacement(const QString& file) const
{
    // The shifts and the scale keep one decimal and the lightness none, matching the precision of
    // the designer's spin boxes.
    writeProfileStrings(QDir(folder_).filePath(QLatin1String(kFormFileName)), kSection,
                        {{"DOSYA", file.toUtf8()},
                         {"KAYMA_X_MM", formatDecimal(placement_.shiftXmm, 1)},
                         {"KAYMA_Y_MM", formatDecimal(placement_.shiftYmm, 1)},
                         {"OLCEK_YUZDE", formatDecimal(placement_.scalePercent, 1)},
                         {"ACIKLIK_YUZDE", formatDecimal(placement_.lightnessPercent, 0)}});
}

} // namespace fatura::alignment
