/*
 * Exercises the layout file functions against real files in temporary folders. EnsureLayoutFile
 * must write the built-in default only where no file exists. ReadLayoutFile must turn the
 * [FATURE_AYAR] section into one caption per kLayoutTable entry, and WriteLayoutFile must change
 * only values and append missing keys. Expected bytes are built by hand from expectedDefaultFile,
 * so any change to the default text, its code page or its CR LF endings shows up byte for byte.
 * Failures are checked through the message errorOf catches, which includes the strerror text, and
 * through the folder holding no stray file afterwards.
 */
#include "FileError.h"
#include "FileFixtures.h"
#include "LayoutFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace fatura;

using fatura::testing::errorOf;
using fatura::testing::readAll;
using fatura::testing::writeBytes;

namespace {

// A byte string literal with its NUL bytes, without counting them by hand.
template <qsizetype N>
QByteArray raw(const char (&s)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every written byte, embedded NULs
    // included; e.g. "\0a" has N equal to 3 and gives two bytes.
    return QByteArray(s, N - 1);
}

// The built-in default file as it must reach the disk: code page 1254, CR LF after every line.
QByteArray expectedDefaultFile()
{
    // Non-ASCII bytes are written as escapes in code page 1254. Keys and positions must agree with
    // kLayoutTable, which firstStartWritesTheDefaultByteForByte checks through ReadLayoutFile.
    const char* lines[] = {
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split so that the \xfd escape ends before the c
        "; Fatura yaz\xfd"
        "c\xfd ayar dosyas\xfd",
        "; FATURA YAZICI AYARLARI",
        ";",
        "; \xdcST-ALT | SA\xd0-SOL",
        ";",
        "[FATURE_AYAR]",
        "TARIH=16 | 400",
        "SAYIN1=40 | 32",
        "SAYIN2=64 | 32",
        "SAYIN3=88 | 32",
        "VERGIDAIRESI=120 | 72",
        "VERGIHESAPNO=120 | 344",
        "M1=192 | 32",
        "M2=216 | 32",
        "M3=240 | 32",
        "M4=264 | 32",
        "M5=288 | 32",
        "M6=312 | 32",
        "M7=336 | 32",
        "M8=360 | 32",
        "C1=192 | 104",
        "C2=216 | 104",
        "C3=240 | 104",
        "C4=264 | 104",
        "C5=288 | 104",
        "C6=312 | 104",
        "C7=336 | 104",
        "C8=360 | 104",
        "F1=192 | 293",
        "F2=216 | 293",
        "F3=240 | 293",
        "F4=264 | 293",
        "F5=288 | 293",
        "F6=312 | 293",
        "F7=336 | 293",
        "F8=360 | 293",
        "T1=192 | 398",
        "T2=216 | 398",
        "T3=240 | 398",
        "T4=264 | 398",
        "T5=288 | 398",
        "T6=312 | 398",
        "T7=336 | 398",
        "T8=360 | 398",
        "YEKUN=392 | 398",
        "KDV=416 | 398",
        "TOPLAM=440 | 398",
        "YALNIZ=488 | 32",
        "RAPOR_SAYFASI=10 | 10",
        "RAPORSAYFASI=10 | 10",
    };
    QByteArray bytes;
    // Every line, the last included, gets CR LF, so the expected file ends with a line end.
    for (const char* line : lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// Index of key in kLayoutTable, or -1 when it is absent, so that readsEachValueAsWritten can stop
// on a misspelt key before indexing the captions.
int entryOf(const char* key)
{
    for (int i = 0; i < kLayoutEntries; ++i) {
        if (qstrcmp(kLayoutTable[i].key, key) == 0)
            return i;
    }
    return -1;
}

// Keeps the text before the first '=' of each line, in file order. Splitting on LF leaves CR only
// at line ends, so keys stay clean. Comment lines are skipped, and so are lines with no '=' or
// with '=' first (eq of -1 or 0), such as section headers.
QByteArrayList keysInOrder(const QByteArray& file)
{
    QByteArrayList keys;
    for (const QByteArray& line : file.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith(';'))
            keys.append(line.left(eq));
    }
    return keys;
}

} // namespace

class TestLayoutFile : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesTheDefaultByteForByte();
    void existingFileIsNeverTouched_data();
    void existingFileIsNeverTouched();
    void folderGivenWithOrWithoutSeparator();
    void cannotCreateUnderARegularFile();
    void cannotCreateWhereAFolderStands();
    void cannotCreateInReadOnlyFolder();

    void readsFallbacksFromAnEmptyOrUnreadableFile();
    void readsEachValueAsWritten_data();
    void readsEachValueAsWritten();

    void saveChangesOnlyTheValues();
    void saveAppendsADeletedKeyAtTheEndOfTheSection();
    void saveAppendsMissingKeysInCreationOrder();
    void saveKeepsCodePageText();
    void saveToReadOnlyFileChangesNothing();
};

void TestLayoutFile::firstStartWritesTheDefaultByteForByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kLayoutFileName);
    EnsureLayoutFile(dir.path());
    QCOMPARE(readAll(path), expectedDefaultFile());

    // The table and the built-in file must agree: a fresh file loads the table's defaults.
    const LayoutCaptions captions = ReadLayoutFile(dir.path());
    // Every caption must be exactly "top | left" from the table's defaults; e.g. the TARIH line of
    // the default file gives "16 | 400".
    for (int i = 0; i < kLayoutEntries; ++i)
        QCOMPARE(captions[i],
                 QStringLiteral("%1 | %2").arg(kLayoutTable[i].defaultTop).arg(kLayoutTable[i].defaultLeft));
    // Only the layout file exists afterwards: creation leaves no temporary or backup file beside
    // it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kLayoutFileName});
}

void TestLayoutFile::existingFileIsNeverTouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("edited layout") << QByteArray("[FATURE_AYAR]\r\nTARIH=1 | 2\r\n");
    // NUL and invalid bytes must survive too: an existing file is left alone whatever it holds.
    QTest::newRow("garbage with NUL bytes") << raw("\0\0\xff\xfe garbage\n\0");
}

void TestLayoutFile::existingFileIsNeverTouched()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(kLayoutFileName);
    writeBytes(path, content);
    EnsureLayoutFile(dir.path());
    QCOMPARE(readAll(path), content);
}

void TestLayoutFile::folderGivenWithOrWithoutSeparator()
{
    QTemporaryDir dir;
    // Both spellings of the folder give exactly one separator before the file name.
    QCOMPARE(layoutFilePath(dir.path()), dir.path() + "/fatura_ayar.ini");
    QCOMPARE(layoutFilePath(dir.path() + "/"), dir.path() + "/fatura_ayar.ini");
    EnsureLayoutFile(dir.path() + "/");
    QCOMPARE(readAll(dir.filePath(kLayoutFileName)), expectedDefaultFile());
}

void TestLayoutFile::cannotCreateUnderARegularFile()
{
    // Works as root too, unlike a folder without write permission.
    QTemporaryDir dir;
    writeBytes(dir.filePath("plain"), "x");
    const QString folder = dir.filePath("plain") + "/";
    // A regular file used as a folder makes creation fail with ENOTDIR. The message quotes the
    // folder as given, trailing slash included, followed by the OS text.
    QCOMPARE(errorOf([&] { EnsureLayoutFile(folder); }), QStringLiteral("Cannot create file \"%1fatura_ayar.ini\". %2")
                                                             .arg(folder, QString::fromLocal8Bit(strerror(ENOTDIR))));
}

void TestLayoutFile::cannotCreateWhereAFolderStands()
{
    QTemporaryDir dir;
    // A folder already stands at the file's path. Something existing there is not enough; creation
    // must fail. Only the prefix and a non-empty reason are checked, since the OS text may vary.
    QVERIFY(QDir(dir.path()).mkdir(kLayoutFileName));
    const QString message = errorOf([&] { EnsureLayoutFile(dir.path()); });
    const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(dir.filePath(kLayoutFileName));
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
    // The folder in the way is neither removed nor replaced.
    QVERIFY(QFileInfo(dir.filePath(kLayoutFileName)).isDir());
}

void TestLayoutFile::cannotCreateInReadOnlyFolder()
{
    if (geteuid() == 0)
        QSKIP("root creates files in a folder without write permission; cannotCreateUnderARegularFile covers the "
              "failure");
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const QString message = errorOf([&] { EnsureLayoutFile(dir.path()); });
    // Write permission is restored before any comparison, so QTemporaryDir can still delete the
    // folder even when the check below fails.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(dir.filePath(kLayoutFileName), QString::fromLocal8Bit(strerror(EACCES))));
}

void TestLayoutFile::readsFallbacksFromAnEmptyOrUnreadableFile()
{
    QTemporaryDir dir;
    // Three folders give the fallbacks: one with an empty file, one with a folder in the file's
    // place, and one with no file at all.
    QTemporaryDir unreadable;
    writeBytes(dir.filePath(kLayoutFileName), "");
    QVERIFY(QDir(unreadable.path()).mkdir(kLayoutFileName));
    QTemporaryDir missing;

    for (const QString& folder : {dir.path(), unreadable.path(), missing.path()}) {
        const LayoutCaptions captions = ReadLayoutFile(folder);
        for (int i = 0; i < kLayoutEntries; ++i)
            QCOMPARE(captions[i], i == kPageMarginsEntry ? QStringLiteral("10 | 10") : QStringLiteral("0 | 0"));
    }
}

void TestLayoutFile::readsEachValueAsWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("caption");

    // An empty value is still a value: it loads as an empty caption rather than the "0 | 0"
    // fallback.
    QTest::newRow("empty value loads empty, not the fallback")
        << QByteArray("[FATURE_AYAR]\r\nKDV=\r\n") << QByteArray("KDV") << QString("");
    QTest::newRow("not normalised, blanks at the ends dropped")
        << QByteArray("[FATURE_AYAR]\r\nTARIH=   16|400 \r\n") << QByteArray("TARIH") << QString("16|400");
    QTest::newRow("malformed value loaded unchanged")
        << QByteArray("[FATURE_AYAR]\r\nM3=abc | 1.5 | x\r\n") << QByteArray("M3") << QString("abc | 1.5 | x");
    QTest::newRow("section and key in lower case")
        << QByteArray("[fature_ayar]\r\nvergidairesi=1 | 2\r\n") << QByteArray("VERGIDAIRESI") << QString("1 | 2");
    // The file bytes are in code page 1254; the expected caption is the decoded Unicode text.
    QTest::newRow("code page 1254 decoded") << QByteArray("[FATURE_AYAR]\r\nYALNIZ=\xdd\xfe\xf0 | \xdc\r\n")
                                            << QByteArray("YALNIZ") << QString::fromUtf8("İşğ | Ü");
    QTest::newRow("first of duplicate keys wins")
        << QByteArray("[FATURE_AYAR]\r\nC1=1 | 1\r\nC1=2 | 2\r\n") << QByteArray("C1") << QString("1 | 1");
    // A key outside any [FATURE_AYAR] section does not count, so TARIH gets the "0 | 0" fallback.
    QTest::newRow("key without section is absent")
        << QByteArray("TARIH=1 | 1\r\n") << QByteArray("TARIH") << QString("0 | 0");
    // Only the underscore spelling feeds the margins entry, so a value under RAPORSAYFASI leaves
    // it at the "10 | 10" fallback.
    QTest::newRow("the key without underscore does not feed the page margins")
        << QByteArray("[FATURE_AYAR]\r\nRAPORSAYFASI=1 | 2\r\n") << QByteArray("RAPOR_SAYFASI") << QString("10 | 10");
    QTest::newRow("NUL byte ends the value")
        << raw("[FATURE_AYAR]\r\nT1=5 | 6\0 | 7\r\n") << QByteArray("T1") << QString("5 | 6");
    QTest::newRow("LF line ends") << QByteArray("[FATURE_AYAR]\nF8=3 | 4\n") << QByteArray("F8") << QString("3 | 4");
    // A 1 MiB value is cut to kMaxLayoutValueBytes characters, all '9'.
    QTest::newRow("very long value cut") << QByteArray("[FATURE_AYAR]\r\nTOPLAM=" + QByteArray(1 << 20, '9') + "\r\n")
                                         << QByteArray("TOPLAM") << QString(kMaxLayoutValueBytes, u'9');
}

void TestLayoutFile::readsEachValueAsWritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QTemporaryDir dir;
    writeBytes(dir.filePath(kLayoutFileName), content);
    const int entry = entryOf(key.constData());
    QVERIFY(entry >= 0);
    QTEST(ReadLayoutFile(dir.path())[entry], "caption");
}

void TestLayoutFile::saveChangesOnlyTheValues()
{
    QTemporaryDir dir;
    EnsureLayoutFile(dir.path());
    LayoutCaptions captions = ReadLayoutFile(dir.path());
    QByteArray expected = expectedDefaultFile();
    for (int i = 0; i < kLayoutEntries; ++i) {
        const QByteArray key = kLayoutTable[i].key;
        // The leading CR LF anchors the match to a whole key, so one key cannot match inside
        // another. The old line must exist and is swapped for the new value; e.g. entry 2 becomes
        // "2 | -6". toLatin1 is enough because the defaults and the new values are ASCII.
        const QByteArray line = "\r\n" + key + "=" + captions[i].toLatin1() + "\r\n";
        captions[i] = QStringLiteral("%1 | -%2").arg(i).arg(i * 3);
        QVERIFY(expected.contains(line));
        expected.replace(line, "\r\n" + key + "=" + captions[i].toLatin1() + "\r\n");
    }

    WriteLayoutFile(dir.path(), captions);
    QCOMPARE(readAll(dir.filePath(kLayoutFileName)), expected);
    // The file still ends with this default line after every table entry changed, so RAPORSAYFASI
    // is not one of the table's keys and is left as written.
    QVERIFY(expected.endsWith("\r\nRAPORSAYFASI=10 | 10\r\n"));
    // Reading back yields exactly the captions written, a full round trip.
    QCOMPARE(ReadLayoutFile(dir.path()), captions);
}

void TestLayoutFile::saveAppendsADeletedKeyAtTheEndOfTheSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kLayoutFileName);
    QByteArray withoutKdv = expectedDefaultFile();
    // Without its line, KDV reads as the fallback. Saving then appends it after the section's last
    // line, which here is the end of the file.
    withoutKdv.replace("KDV=416 | 398\r\n", "");
    writeBytes(path, withoutKdv);

    LayoutCaptions captions = ReadLayoutFile(dir.path());
    QCOMPARE(captions[entryOf("KDV")], QString("0 | 0"));
    captions[entryOf("KDV")] = "420 | 398";
    WriteLayoutFile(dir.path(), captions);

    QCOMPARE(readAll(path), withoutKdv + "KDV=420 | 398\r\n");
}

void TestLayoutFile::saveAppendsMissingKeysInCreationOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kLayoutFileName);
    // No [FATURE_AYAR] section exists, so saving must append the section after the existing text
    // and keep what was there.
    writeBytes(path, "; notes\r\n[Other]\r\nA=1\r\n");

    WriteLayoutFile(dir.path(), ReadLayoutFile(dir.path()));

    const QByteArray file = readAll(path);
    QVERIFY(file.startsWith("; notes\r\n[Other]\r\nA=1\r\n[FATURE_AYAR]\r\nTARIH=0 | 0\r\n"));
    // Missing keys are expected in this fixed order, in which VERGIHESAPNO comes before
    // VERGIDAIRESI, unlike in the default file. From index 6 on, the order is the table's.
    QByteArrayList expectedKeys{"A", "TARIH", "SAYIN1", "SAYIN2", "SAYIN3", "VERGIHESAPNO", "VERGIDAIRESI"};
    for (int i = 6; i < kLayoutEntries; ++i)
        expectedKeys.append(kLayoutTable[i].key);
    QCOMPARE(keysInOrder(file), expectedKeys);
    QVERIFY(file.endsWith("\r\nRAPOR_SAYFASI=10 | 10\r\n"));
}

void TestLayoutFile::saveKeepsCodePageText()
{
    QTemporaryDir dir;
    EnsureLayoutFile(dir.path());
    LayoutCaptions captions = ReadLayoutFile(dir.path());
    // Turkish letters must be written back as code page 1254 bytes, and an empty caption as an
    // empty value; both must round-trip.
    captions[entryOf("YALNIZ")] = QString::fromUtf8("Şğ | İı");
    captions[entryOf("KDV")] = QString();
    WriteLayoutFile(dir.path(), captions);

    const QByteArray file = readAll(dir.filePath(kLayoutFileName));
    QVERIFY(file.contains("\r\nYALNIZ=\xde\xf0 | \xdd\xfd\r\n"));
    QVERIFY(file.contains("\r\nKDV=\r\n"));
    QCOMPARE(ReadLayoutFile(dir.path()), captions);
}

void TestLayoutFile::saveToReadOnlyFileChangesNothing()
{
    // Read-only means no write permission for anyone, which root is held to as well.
    QTemporaryDir dir;
    const QString path = dir.filePath(kLayoutFileName);
    EnsureLayoutFile(dir.path());
    // Nobody may write the file. The later entryList check shows that the failed save left no
    // temporary file either.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    LayoutCaptions captions = ReadLayoutFile(dir.path());
    captions.fill(QStringLiteral("1 | 1"));

    QCOMPARE(errorOf([&] { WriteLayoutFile(dir.path(), captions); }),
             QStringLiteral("Unable to write to %1").arg(path));
    // The failed save leaves the content the default, byte for byte.
    QCOMPARE(readAll(path), expectedDefaultFile());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kLayoutFileName});
}

QTEST_APPLESS_MAIN(TestLayoutFile)
#include "tst_core_layoutfile.moc"
