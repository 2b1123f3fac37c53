// The form picture: read at its physical size (or stretched to A4 without a resolution), from
// PNG, JPEG, TIFF, BMP and the first page of a PDF, straight to a display size; bad files refused
// with a Turkish message; kept in the program folder with its placement; shown in the designer.
#include "ActiveWindow.h"
#include "DesignerSheet.h"
#include "FakePlatform.h"
#include "FormDesigner.h"
#include "FormPicture.h"
#include "LayoutPage.h"
#include "TurkishLocale.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura;
using namespace fatura::alignment;

namespace {

// A blank form's picture: a frame and a box, at dpi (0: no resolution in the file).
QImage formScan(QSize pixels, double dpi)
{
    // RGB32 has no alpha, so the white fill is the whole background; the frame sits 10 pixels in
    // from each edge and the 20 x 20 black box starts at the centre, e.g. pixels 620..639 by
    // 877..896 for a 1240 x 1754 scan.
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawRect(image.rect().adjusted(10, 10, -10, -10));
    p.fillRect(pixels.width() / 2, pixels.height() / 2, 20, 20, Qt::black);
    if (dpi > 0) {
        // Dots per inch divided by 0.0254 gives dots per metre, rounded to a whole number: 150 dpi
        // becomes 5906, so 1240 pixels read back as about 209.96 mm, inside the 0.2 mm the size
        // test allows.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    return image;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // On failure QVERIFY records it and returns from this helper without writing; the file is
    // closed when f goes out of scope.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A BMP header that claims width x height pixels and holds none of them.
QByteArray bmpHeader(qint32 width, qint32 height)
{
    // Every header field not set below stays zero; the 16 zero bytes appended at the end are all
    // the file holds past the header.
    QByteArray b(54, '\0');
    // Stores v little-endian, lowest byte first, starting at offset at.
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The total written here counts the 54-byte header plus the 16 appended bytes, matching the
    // length of the buffer returned.
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    // Width and height are stored as given; a negative value keeps its two's-complement bits
    // through the quint32 cast.
    put32(18, quint32(width));
    put32(22, quint32(height));
    b[26] = 1;
    b[28] = 24;
    return b + QByteArray(16, '\0');
}

quint32 crc32(const QByteArray& bytes)
{
    // Bitwise CRC-32 with the reflected polynomial 0xedb88320, the checksum PNG puts after each
    // chunk: start from all ones, shift one bit at a time, invert at the end.
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The signature and header of a one-bit grey PNG of width x height pixels, and an empty data
// chunk: what a reader sees first of a huge scan.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // Big-endian, the byte order PNG uses for every integer.
    const auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
        return QByteArray(b, 4);
    };
    // The chunk data is 13 bytes, width, height and five one-byte fields, which is the length
    // written before it; the CRC covers the type name and the data but not the length.
    const QByteArray ihdr = QByteArray("IHDR") + be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const QByteArray idat("IDAT");
    // An IDAT chunk of length zero follows, its CRC over the type name alone, so a reader meets a
    // well-formed header and then no image data.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + idat
           + be32(crc32(idat));
}

} // namespace

class TestFormPicture : public QObject {
    Q_OBJECT
private slots:
    // Pins the Turkish locale once, before any test, so the upper-case Turkish messages compare as
    // written.
    void initTestCase() { testing::pinTurkishLocale(); }
    void picturesTakeTheirPhysicalSize_data();
    void picturesTakeTheirPhysicalSize();
    void badFilesAreRefusedWithAMessage_data();
    void badFilesAreRefusedWithAMessage();
    void keptInTheProgramFolderWithItsPlacement();
    void designerShowsAndPlacesTheForm();
};

void TestFormPicture::picturesTakeTheirPhysicalSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSizeF>("mm");
    QTest::addColumn<QSize>("display");

    // Millimetres are pixels / dpi × 25.4: 1240 / 150 × 25.4 = 209.97 and 1754 / 150 × 25.4 =
    // 297.01; the display keeps the file's own pixels in this row.
    QTest::newRow("A4 PNG at 150 dpi") << "form.png" << QSize(1240, 1754) << 150.0 << QSizeF(209.97, 297.01)
                                       << QSize(1240, 1754);
    // The same A4 page at 300 dpi is not decoded at 2480 x 3508 but read straight at the smaller
    // display size given.
    QTest::newRow("A4 JPEG at 300 dpi, read at display size")
        << "form.jpg" << QSize(2480, 3508) << 300.0 << QSizeF(209.97, 297.01) << QSize(1654, 2339);
    QTest::newRow("half-page TIFF at 200 dpi")
        << "form.tif" << QSize(1654, 1169) << 200.0 << QSizeF(210.06, 148.46) << QSize(1654, 1169);
    QTest::newRow("BMP at 100 dpi") << "form.bmp" << QSize(400, 300) << 100.0 << QSizeF(101.6, 76.2) << QSize(400, 300);
    // With no resolution in the file the size falls back to 210 x 297 mm while the display keeps
    // all 800 x 600 pixels.
    QTest::newRow("PNG without a resolution: stretched to A4")
        << "photo.png" << QSize(800, 600) << 0.0 << QSizeF(210, 297) << QSize(800, 600);
    // The PDF row exists only where this build can read PDF; its pixel size is left empty and only
    // the display height is checked below.
    if (canReadPdf())
        QTest::newRow("first page of an A5 PDF") << "form.pdf" << QSize() << 0.0 << QSizeF(148, 210) << QSize(0, 2339);
}

void TestFormPicture::picturesTakeTheirPhysicalSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, pixels);
    QFETCH(double, dpi);
    QFETCH(QSizeF, mm);
    QFETCH(QSize, display);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // QImageWriter built from a path alone picks its format from the file suffix, so the extension
    // decides what is written.
    const bool pdf = file.endsWith(QLatin1String(".pdf"));
    if (pdf) {
        // The writer and its painter are destroyed at the end of this block, which finishes the
        // PDF before it is loaded.
        QPdfWriter writer(path);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF()));
        QPainter p(&writer);
        p.drawRect(100, 100, 1000, 1000);
    } else {
        QImageWriter writer(path);
        QVERIFY2(writer.write(formScan(pixels, dpi)), qPrintable(writer.errorString()));
    }

    const FormPicture picture = loadFormPicture(path);
    // A PDF counts as sized from its own units even though its row gives no dpi.
    QCOMPARE(picture.fromResolution, dpi > 0 || pdf);
    // A PDF writer keeps its page size in whole points.
    QVERIFY2(std::abs(picture.naturalMm.width() - mm.width()) < 0.2
                 && std::abs(picture.naturalMm.height() - mm.height()) < 0.2,
             qPrintable(QStringLiteral("%1 x %2 mm").arg(picture.naturalMm.width()).arg(picture.naturalMm.height())));
    if (pdf)
        QCOMPARE(picture.display.height(), display.height());
    else
        QCOMPARE(picture.display.size(), display);
}

void TestFormPicture::badFilesAreRefusedWithAMessage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Every row is written to form.bmp, so the loader cannot go by the extension; the message is
    // compared as a prefix only, its leading newline included.
    QTest::newRow("not a picture") << QByteArray("bu bir resim değil\n") << "\nRESİM OKUNAMADI";
    QTest::newRow("empty file") << QByteArray("") << "\nRESİM DOSYASI BOŞ";
    // The header claims 400 million pixels with no data behind it; with the five-second limit
    // below this checks the refusal comes from the header, not from decoding.
    QTest::newRow("20,000 x 20,000 pixels") << pngHeader(20000, 20000) << "\nRESİM ÇOK BÜYÜK: 20000 × 20000 PİKSEL.";
    QTest::newRow("picture of no pixels") << bmpHeader(0, 0) << "\nRESİM";
    QTest::newRow("PDF with no page") << QByteArray(
        "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")
                                      << (canReadPdf() ? "\nPDF DOSYA" : "\nBU KURULUMDA PDF OKUNAMIYOR");
}

void TestFormPicture::badFilesAreRefusedWithAMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("form.bmp"));
    writeBytes(path, bytes);
    QElapsedTimer took;
    took.start();
    try {
        loadFormPicture(path);
        // Reached only if no exception was thrown.
        QFAIL("read");
    } catch (const std::runtime_error& e) {
        // On a mismatch the message is printed with its newlines turned into '|' so it stays on
        // one line.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(message),
                 qPrintable(QString::fromUtf8(e.what()).replace(u'\n', u'|')));
    }
    QVERIFY(took.elapsed() < 5000);
}

void TestFormPicture::keptInTheProgramFolderWithItsPlacement()
{
    QTemporaryDir folder, elsewhere;
    // A layout file in the same folder, used at the end to check that the store leaves it
    // untouched.
    const QByteArray layout = "[FATURE_AYAR]\r\nTARIH=16 | 400\r\n";
    writeBytes(folder.filePath(QStringLiteral("fatura_ayar.ini")), layout);
    // The scan lives in another folder under a name with a space and an upper-case extension; it
    // is deleted before the store is reopened, so the reopened store can only find its own copy.
    const QString scan = elsewhere.filePath(QStringLiteral("Fatura Formu.PNG"));
    QVERIFY(formScan(QSize(1240, 1754), 150).save(scan, "PNG"));
    {
        // The block ends this store's lifetime before a second store reads the same folder.
        FormStore store(folder.path());
        QVERIFY(!store.hasPicture());
        QSignalSpy changed(&store, &FormStore::changed);
        store.choose(scan);
        QCOMPARE(changed.size(), 1);
        // Fields in order: shift x and y in millimetres, then scale and lightness in percent, as
        // read back below.
        store.setPlacement({1.5, -2.0, 99.5, 70});
        // A file that cannot be read changes nothing.
        writeBytes(elsewhere.filePath(QStringLiteral("bozuk.png")), "xx");
        // The failed choice must leave the earlier picture in place.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.choose(elsewhere.filePath(QStringLiteral("bozuk.png"))));
        QVERIFY(store.hasPicture());
    }
    QFile::remove(scan);
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("fatura_form_resmi.png"))));
    FormStore again(folder.path());
    QVERIFY(again.hasPicture());
    QCOMPARE(again.placement().shiftXmm, 1.5);
    QCOMPARE(again.placement().shiftYmm, -2.0);
    QCOMPARE(again.placement().scalePercent, 99.5);
    QCOMPARE(again.placement().lightnessPercent, 70.0);
    // The target size is in tenths of a millimetre: the 1.5 and -2.0 mm shifts become 15 and -20,
    // and the width is the picture's 209.97 mm, 2099.7 tenths, scaled by 99.5 %.
    const report::FormBackground form = again.background({2100, 2970});
    QVERIFY(std::abs(form.place.left() - 15) < 0.01 && std::abs(form.place.top() + 20) < 0.01);
    QVERIFY(std::abs(form.place.width() - 2099.7 * 0.995) < 1);
    // Lightened to 70 %: the black box is a light grey now.
    QCOMPARE(qGray(form.picture.pixel(630, 887)), 255 - ((255 * 77) >> 8));
    // The layout file keeps its length, so the store wrote the placement elsewhere.
    QCOMPARE(QFile(folder.filePath(QStringLiteral("fatura_ayar.ini"))).size(), qint64(layout.size()));

    // Removing deletes the copied file, so even a freshly opened store finds no picture.
    again.remove();
    QVERIFY(!again.hasPicture());
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("fatura_form_resmi.png"))));
    QVERIFY(!FormStore(folder.path()).hasPicture());
}

void TestFormPicture::designerShowsAndPlacesTheForm()
{
    testing::FakePlatform fakes;
    QTemporaryDir folder;
    EnsureLayoutFile(folder.path());
    LayoutPage page(folder.path() + "/");
    page.LoadLayout(folder.path());
    FormStore store(folder.path());
    // Unlike the designer fixture, which passes nullptr, this designer gets a form store and can
    // show and place a picture.
    FormDesigner designer(page, 96, &store);
    QVERIFY(testing::showActive(designer));
    // A new folder holds no picture, so the sheet starts with an empty background.
    QVERIFY(designer.sheet()->background().isNull());

    const QString scan = folder.filePath(QStringLiteral("tarama.png"));
    QVERIFY(formScan(QSize(1240, 1754), 150).save(scan, "PNG"));
    designer.chooseFormPicture(scan);
    // A successful choice shows no message box.
    QVERIFY(fakes.boxes.shown.isEmpty());
    QVERIFY(!designer.sheet()->background().isNull());
    // 2099.7 tenths of a millimetre: the 209.97 mm width of a 1240-pixel scan at 150 dpi.
    QVERIFY(std::abs(designer.sheet()->background().place.width() - 2099.7) < 1);

    auto* shiftX = designer.findChild<QDoubleSpinBox*>(QStringLiteral("FORM_KAYMA_X"));
    QVERIFY(shiftX && shiftX->isEnabled());
    // The spin box writes through to the store and moves the background at once: 2.5 mm is 25
    // tenths.
    shiftX->setValue(2.5);
    QCOMPARE(store.placement().shiftXmm, 2.5);
    QVERIFY(std::abs(designer.sheet()->background().place.left() - 25) < 0.01);

    // A picture that cannot be read: the message, and the form stays as it was.
    designer.chooseFormPicture(folder.filePath(QStringLiteral("yok.png")));
    QCOMPARE(fakes.boxes.shown.size(), 1);
    QVERIFY(fakes.boxes.shown[0].text.contains(QStringLiteral("RESİM DOSYASI BULUNAMADI")));
    QVERIFY(!designer.sheet()->background().isNull());

    // The sheet shows the form's black box under the page, lightened to grey.
    designer.sheet()->setZoom(100);
    const QImage shown = designer.sheet()->grab().toImage();
    // In tenths of a millimetre the box corner is 1050 across plus the 25 of the shift, and 1485
    // down; × 96 / 254 turns tenths into screen pixels at 100 %, and (3, 3) steps inside the box,
    // about 13 screen pixels wide.
    const QPointF box = QPointF(25 + 1050, 1485) * 96 / 254.0 + QPointF(3, 3);
    const int grey = qGray(shown.pixel(box.toPoint()));
    // Neither black nor white: the box shows through, lightened.
    QVERIFY2(grey > 60 && grey < 200, qPrintable(QString::number(grey)));
}

QTEST_MAIN(TestFormPicture)
#include "tst_formpicture.moc"
