#pragma once
// A test archive for the export, written from the table file format (HandMadeArchive): 2,000
// invoices over the 14 months from January 2025, their dates typed in every way the export
// reads and some in ways it cannot, texts that CSV and spreadsheets trip over, rates that are
// and are not whole, and amounts up to 999.999.999,99. Each invoice is also kept here as plain
// values, so that the tests compute what the files must hold without the export's code.

#include "HandMadeArchive.h"
#include "QtCodePage.h"

#include <QDate>
#include <QString>

#include <cmath>
#include <vector>

namespace fatura::testing {

struct SampleItem {
    int row = 1; // 1..8
    double quantity = 0;
    QString unit;
    QString description;
    double price = 0;
    double amount = 0;
};

struct SampleInvoice {
    int recId = 0;
    QString tarih; // as stored
    QDate date;    // what it says; invalid when it cannot be read
    QString sayin[3];
    QString vdairesi;
    QString vno;
    QString yanliz;
    double yekun = 0;
    double kdv = 0;
    double toplam = 0;
    int rate = 0;          // the rate the totals were made with
    bool wholeRate = true; // false: KDV was made at a rate with a fraction
    std::vector<SampleItem> items;
};

inline double cents(double v) { return std::round(v * 100.0) / 100.0; }

inline std::vector<SampleInvoice> sampleInvoices(int count = 2000)
{
    static const char* const names[] = {
        "Yılmaz Ticaret", "=HYPERLINK(\"http://x\")",
        "+90 212 555",    "-Ali; Veli",
        "@SUM(A1)",       "Ayşe \"Büyük\" Ltd",
        "Satır\r\nİki",   "Şişli;Kadıköy",
        "İĞÜŞÖÇ ığüşöç",  "Öztürk Gıda",
        "Çelik\nMakine",
    };
    static const char* const offices[] = {"Kadıköy", "=1+2", "Beşiktaş; Merkez", "Üsküdar \"V.D.\""};
    static const char* const units[] = {"Adet", "Kg", "Mt", "=Kutu"};
    static const int rates[] = {1, 8, 10, 18, 20};
    static const char* const unreadable[] = {"31.02.2025", "2025-01-05", "", "12.13.2025", "5 Ocak 2025"};

    std::vector<SampleInvoice> list;
    for (int i = 0; i < count; ++i) {
        SampleInvoice v;
        v.recId = 5000 + i;
        const QDate date = QDate(2025, 1, 1).addMonths(i % 14).addDays((i * 7) % 28);
        if (i % 97 == 3) {
            v.tarih = QString::fromUtf8(unreadable[(i / 97) % 5]);
        } else {
            static const char* const formats[] = {"dd.MM.yyyy", "d.M.yyyy", "dd/MM/yyyy", "dd.MM.yy", " dd.MM.yyyy"};
            v.tarih = date.toString(QString::fromLatin1(formats[i % 5]));
            v.date = date;
        }
        v.sayin[0] = QString::fromUtf8(names[i % 11]);
        v.sayin[1] = i % 3 == 0 ? QString() : QStringLiteral("Cad. No %1").arg(i);
        v.sayin[2] = i % 4 == 0 ? QStringLiteral("  Ankara") : QString();
        v.vdairesi = QString::fromUtf8(offices[i % 4]);
        v.vno = i % 13 == 0 ? QStringLiteral("-0123456789") : QStringLiteral("%1").arg(1000000000 + i * 37);
        v.yanliz = i % 17 == 0 ? QStringLiteral("=YALNIZ;\"%1\"").arg(i) : QStringLiteral("YALNIZ %1 TL").arg(i);

        if (i % 401 == 7) {
            // Nothing but a date and a name: YEKUN 0, no rate to make.
        } else if (i % 333 == 5) {
            v.items.push_back({1, 1, QStringLiteral("Adet"), QStringLiteral("Bina"), 999999999.99, 999999999.99});
        } else {
            const int lines = 1 + i % 8;
            for (int n = 0; n < lines; ++n) {
                SampleItem item;
                // Some invoices leave row 2 empty and go on below it.
                item.row = (i % 6 == 0 && n >= 1) ? n + 2 : n + 1;
                if (item.row > 8)
                    break;
                item.quantity = 1 + (i + n) % 9 + ((i + n) % 4) * 0.25;
                item.unit = QString::fromUtf8(units[(i + n) % 4]);
                item.description = n % 5 == 4 ? QStringLiteral("+İndirim; \"özel\"")
                                              : QStringLiteral("Ürün %1-%2").arg(i).arg(n);
                item.price = cents(3.5 + ((i * 31 + n * 17) % 5000) * 1.37);
                item.amount = cents(item.quantity * item.price);
                v.items.push_back(item);
            }
        }
        for (const SampleItem& item : v.items)
            v.yekun += item.amount;
        v.yekun = cents(v.yekun);
        v.rate = rates[i % 5];
        v.wholeRate = i % 50 != 9 || v.yekun == 0;
        v.kdv = cents(v.yekun * (v.wholeRate ? v.rate : 17.4) / 100.0);
        v.toplam = cents(v.yekun + v.kdv);
        list.push_back(v);
    }
    return list;
}

// Writes the invoices as fatura.dat (data file only) into folder, RecordIDs 1..n in list order.
inline bool writeSampleArchive(const QString& folder, const std::vector<SampleInvoice>& list)
{
    std::vector<HandMadeArchive::Slot> records;
    std::int32_t n = 0;
    for (const SampleInvoice& v : list) {
        HandMadeArchive::Slot s;
        s.link = std::uint32_t(++n);
        s.recordId = n;
        s.recId = v.recId;
        const auto text = [&](const char* field, const QString& value) {
            if (!value.isEmpty())
                s.texts[field] = cp1254(value);
        };
        text("TARIH", v.tarih);
        text("SAYIN1", v.sayin[0]);
        text("SAYIN2", v.sayin[1]);
        text("SAYIN3", v.sayin[2]);
        text("VDAIRESI", v.vdairesi);
        text("VNO", v.vno);
        text("YANLIZ", v.yanliz);
        s.numbers["YEKUN"] = v.yekun;
        s.numbers["KDV"] = v.kdv;
        s.numbers["TOPLAM"] = v.toplam;
        for (const SampleItem& item : v.items) {
            const std::string r = std::to_string(item.row);
            s.numbers["M" + r] = item.quantity;
            s.numbers["F" + r] = item.price;
            s.numbers["T" + r] = item.amount;
            s.texts["B" + r] = cp1254(item.unit);
            s.texts["C" + r] = cp1254(item.description);
        }
        records.push_back(std::move(s));
    }
    return HandMadeArchive().write(folder, records, 0, n, list.empty() ? 0 : list.back().recId);
}

} // namespace fatura::testing
