#pragma once
// The picture of the blank form behind the designer's sheet (and, on request, behind the
// preview and in a "formlu PDF"): a scan or photo (PNG, JPEG, TIFF, BMP, ...) or the first page
// of a PDF. It is read once, straight to a size fit for the screen, so that a large scan is never
// held at full size beside its display copy; a picture too large to read sensibly is refused.
//
// On the sheet it takes its physical size when its file gives a resolution, otherwise the whole
// A4 sheet; the user then shifts it (0.1 mm), scales it (0.1 %) and lightens it.
//
// A copy of the picture and its placement live in the program folder ("fatura_form_resmi.*",
// "fatura_form.ini", section FORM_RESMI), so the designer opens with it next time.

#include "FormBackground.h"

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>

namespace fatura::alignment {

inline constexpr char kFormFileName[] = "fatura_form.ini";
inline constexpr char kFormCopyBaseName[] = "fatura_form_resmi";
// Pixels a picture may have (a 600-dpi A4 scan has 35 million); beyond it reading would take
// hundreds of megabytes for a background.
inline constexpr qint64 kMaxFormPixels = 100'000'000;
// The long side of the display copy: A4 at 200 dpi.
inline constexpr int kDisplayLongSide = 2339;

struct FormPlacement {
    double shiftXmm = 0;
    double shiftYmm = 0;
    double scalePercent = 100;
    double lightnessPercent = 50; // 0 as scanned ... 95 almost white
};

struct FormPicture {
    QImage display;   // at most kDisplayLongSide, as read
    QSizeF naturalMm; // on the sheet at 100 %
    bool fromResolution = false;
};

// True when the Qt PDF module was there when the program was built.
bool canReadPdf();

// Throws std::runtime_error with a Turkish message for a file that cannot be read, holds no
// picture or page, or is too large.
FormPicture loadFormPicture(const QString& path);

// Where the picture lies and how it looks on a sheet of sheetTenths.
report::FormBackground formBackground(const FormPicture& picture, const FormPlacement& placement, QSizeF sheetTenths);

// The form picture of a program folder, read when first asked for and shared by the designer
// and the preview.
class FormStore : public QObject {
    Q_OBJECT
public:
    explicit FormStore(const QString& programFolder, QObject* parent = nullptr);

    // Reads fatura_form.ini and the copy it names, once; a copy that cannot be read leaves no
    // picture and its message in loadProblem().
    void ensureLoaded();
    bool hasPicture() { return ensureLoaded(), picture_.has_value(); }
    QString loadProblem() const { return problem_; }
    const FormPicture* picture() { return ensureLoaded(), picture_ ? &*picture_ : nullptr; }
    FormPlacement placement() { return ensureLoaded(), placement_; }

    // Reads the picture at path, keeps a copy in the program folder and starts it at the
    // natural place. Throws (Turkish message) and changes nothing when it cannot be read or kept.
    void choose(const QString& path);
    // Throws FileError when the placement cannot be written.
    void setPlacement(const FormPlacement& placement);
    void remove();

    report::FormBackground background(QSizeF sheetTenths);

signals:
    void changed();

private:
    void writePlacement(const QString& file) const;

    QString folder_;
    bool loaded_ = false;
    QString file_; // the copy's name in the folder
    std::optional<FormPicture> picture_;
    FormPlacement placement_;
    QString problem_;
};

} // namespace fatura::alignment
