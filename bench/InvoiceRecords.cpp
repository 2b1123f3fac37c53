/*
 * Produces the benchmark's invoice rows: the column list comes from the engine's table definition,
 * and a seeded generator fills pseudo-random invoices from fixed Turkish word tables.
 * invoiceColumns is built once and fixes the position of every value, so columnIndex, the
 * generator and writeFields all agree on order. next() draws each value from the shared random
 * source and stores it by column name through setText or setNumber. setText cuts and trims the
 * text as the engine would, then keeps it both as code page 1254 bytes and as UTF-8. writeFields
 * then copies one invoice into the cursor's current record, text or number according to each
 * column's flag.
 */
#include "InvoiceRecords.h"

#include "Engine.h"
#include "InvoiceSchema.h"
#include "SayiOku.h"

#include <QLocale>

#include <cmath>
#include <iterator>
#include <stdexcept>

namespace fatura::bench {

namespace {

// One line item: basePrice is the centre of the drawn price, and fractional chooses a decimal
// quantity instead of a whole count.
struct Item {
    const char* description;
    const char* unit;
    double basePrice;
    bool fractional;
};
// Keeps a district with its own city, so the address line and the tax office drawn from one entry
// match.
struct Place {
    const char* district;
    const char* city;
};
constexpr const char* kFirstNames[] = {"Ahmet",   "Mehmet", "Ayşe",  "Fatma",  "Mustafa", "Emine", "Hüseyin", "Hatice",
                                       "İbrahim", "Zeynep", "Hasan", "Elif",   "Ali",     "Şükrü", "Gülşen",  "Çağrı",
                                       "Özlem",   "Ümit",   "Oğuz",  "Gökhan", "Serap",   "Tuğba", "Ercan",   "Nurşen",
                                       "Yusuf",   "Büşra",  "Kâzım", "Ömer",   "Sevgül",  "Doğan"};
constexpr const char* kSurnames[] = {"Yılmaz",   "Kaya",   "Demir", "Şahin",   "Çelik",  "Yıldız",
                                     "Yıldırım", "Öztürk", "Aydın", "Özdemir", "Arslan", "Doğan",
                                     "Kılıç",    "Aslan",  "Çetin", "Kara",    "Koç",    "Kurt",
                                     "Özkan",    "Şimşek", "Polat", "Erdoğan", "Güneş",  "Aksoy",
                                     "Bulut",    "Tekin",  "Ünal",  "Karataş", "Ateş",   "Gündoğdu",
                                     "Taş",      "Işık",   "Uçar",  "Ekinci",  "Soylu",  "Eren"};
constexpr const char* kTrades[] = {"İnşaat",         "Tekstil",    "Gıda",        "Otomotiv",
                                   "Mobilya",        "Elektrik",   "Kırtasiye",   "Hırdavat",
                                   "Tarım Ürünleri", "Nakliyat",   "Bilgisayar",  "Temizlik Malzemeleri",
                                   "Yapı Market",    "Kuyumculuk", "Matbaacılık", "Tesisat"};
constexpr const char* kCompanyForms[] = {"Tic. Ltd. Şti.", "San. ve Tic. A.Ş.", "Ltd. Şti.", "A.Ş.", "Tic."};
constexpr const char* kNeighbourhoods[] = {"Kocatepe",  "Bahçelievler", "Yenişehir",  "Cumhuriyet", "Gazi Osman Paşa",
                                           "Çamlıca",   "Fevzi Çakmak", "Esentepe",   "Karşıyaka",  "Kültür",
                                           "Güzelyalı", "Hürriyet",     "Şirinevler", "Ümraniye"};
constexpr const char* kStreets[] = {"Atatürk Cad.",    "İstiklal Cad.",   "Gülistan Sok.",    "Menekşe Sok.",
                                    "Cumhuriyet Blv.", "Şehit Ömer Sok.", "Mimar Sinan Cad.", "Çınarlı Sok.",
                                    "Değirmen Sok.",   "Yeşilırmak Cad."};
constexpr Place kPlaces[] = {{"Çankaya", "Ankara"},     {"Keçiören", "Ankara"},    {"Kadıköy", "İstanbul"},
                             {"Üsküdar", "İstanbul"},   {"Şişli", "İstanbul"},     {"Beşiktaş", "İstanbul"},
                             {"Konak", "İzmir"},        {"Karşıyaka", "İzmir"},    {"Osmangazi", "Bursa"},
                             {"Selçuklu", "Konya"},     {"Seyhan", "Adana"},       {"Muratpaşa", "Antalya"},
                             {"Şahinbey", "Gaziantep"}, {"Tepebaşı", "Eskişehir"}, {"Ortahisar", "Trabzon"},
                             {"İlkadım", "Samsun"}};
constexpr Item kItems[] = {{"A4 Fotokopi Kağıdı 80 gr (500'lü)", "Paket", 145.0, false},
                           {"Çimento CEM I 42,5 R 50 kg", "Torba", 210.0, false},
                           {"İnşaat Demiri Nervürlü Ø12 mm", "Kg", 24.5, true},
                           {"Laminat Parke 8 mm Meşe Desenli", "m²", 385.0, true},
                           {"İç Cephe Su Bazlı Boya 15 lt Beyaz", "Kutu", 1240.0, false},
                           {"Sunta Vidası 4x40 (1000'li)", "Kutu", 190.0, false},
                           {"Yazıcı Toneri Siyah Yüksek Kapasiteli", "Adet", 2150.0, false},
                           {"Zeytinyağı Natürel Sızma 5 lt", "Teneke", 1650.0, false},
                           {"Un Tip 550 Ekmeklik 50 kg", "Çuval", 780.0, false},
                           {"Bakır Kablo NYA 2,5 mm² (100 m)", "Rulo", 2450.0, false},
                           {"Pamuklu Kumaş Ham Bez 160 cm", "Metre", 92.0, true},
                           {"Dizüstü Bilgisayar Çantası 15,6\"", "Adet", 640.0, false},
                           {"Nakliye Bedeli İstanbul - Ankara", "Sefer", 18500.0, false},
                           {"Sıvı Sabun Ekonomik 5 lt", "Bidon", 165.0, false},
                           {"Ahşap Çalışma Masası 120x60", "Adet", 4750.0, false},
                           {"Galvaniz Boru 1/2\" (6 m)", "Boy", 430.0, false},
                           {"Hırdavat Seti Çekiç ve Pense", "Takım", 890.0, false},
                           {"Kuru Kayısı Malatya Jumbo", "Kg", 310.0, true},
                           {"Fındık İçi Giresun Tombul", "Kg", 420.0, true},
                           {"Şeker Toz Kristal 50 kg", "Çuval", 1850.0, false}};


double round2(double value) { return std::round(value * 100) / 100; }

// The Turkish locale upper-cases 'i' to 'İ' rather than 'I', so company names keep their Turkish
// capitals.
QString turkishUpper(const QString& text) { return QLocale(QLocale::Turkish).toUpper(text); }

} // namespace

const std::vector<Column>& invoiceColumns()
{
    // The lambda runs once on first use, and every later call returns the same vector, so column
    // indices stay stable for the whole run.
    static const std::vector<Column> all = [] {
        std::vector<Column> result;
        const engine::TableDefinition definition = archive::invoiceTableDefinition();
        for (const engine::FieldDef& field : definition.fields) {
            // The auto-increment field gets no value from outside, so it is left out and index 0
            // is the first field after it.
            if (field.kind == engine::FieldKind::AutoIncrement)
                continue;
            const bool text = field.kind == engine::FieldKind::Text || field.kind == engine::FieldKind::FixedText;
            // Fixed and variable text both count as text; the size becomes the length setText cuts
            // text to.
            result.push_back({field.name, text, int(field.size)});
        }
        return result;
    }();
    return all;
}

void writeFields(engine::Cursor& cursor, const Invoice& invoice)
{
    const auto& columns = invoiceColumns();
    // Assumes the invoice holds one value per column in invoiceColumns order, as next() builds it.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].text)
            cursor.setText(columns[c].name, invoice[c].cp1254);
        else
            cursor.setNumber(columns[c].name, invoice[c].number);
    }
}

int columnIndex(const std::string& name)
{
    const auto& all = invoiceColumns();
    // A linear search by exact name; every setText and setNumber call goes through it.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].name == name)
            return int(i);
    }
    throw std::logic_error("no invoice column " + name);
}

Invoice InvoiceGenerator::next()
{
    Invoice invoice(invoiceColumns().size());
    // Days stop at 28 so every month gives a valid date; years run from 2023 to 2025.
    setText(invoice, "TARIH",
            QString::asprintf("%02d.%02d.%d", int(1 + pick(28)), int(1 + pick(12)), int(2023 + pick(3))));
    const QString surname = pickFrom(kSurnames);
    // About half the customers are companies with an upper-cased trade name and a 10-digit number;
    // the rest are persons with an 11-digit number.
    if (pick(2) == 0) {
        setText(invoice, "SAYIN1", turkishUpper(surname + ' ' + pickFrom(kTrades) + ' ' + pickFrom(kCompanyForms)));
        setText(invoice, "VNO", digits(10));
    } else {
        setText(invoice, "SAYIN1", pickFrom(kFirstNames) + ' ' + surname);
        setText(invoice, "VNO", digits(11));
    }
    setText(invoice, "SAYIN2",
            pickFrom(kNeighbourhoods) + " Mah. " + pickFrom(kStreets) + " No:" + QString::number(1 + pick(180)) + '/'
                + QString::number(1 + pick(24)));
    const int place = int(pick(std::size(kPlaces)));
    setText(invoice, "SAYIN3",
            QString::fromUtf8(kPlaces[place].district) + " / " + turkishUpper(QString::fromUtf8(kPlaces[place].city)));
    // About one in five invoices gets the fixed tax office; the rest use the customer's district.
    setText(invoice, "VDAIRESI",
            pick(5) == 0 ? QStringLiteral("Büyük Mükellefler") : QString::fromUtf8(kPlaces[place].district));

    const int rows = int(2 + pick(7)); // 2..8 item rows
    double subtotal = 0;
    // All eight rows are written, so rows past `rows` keep empty texts from the default FieldValue
    // and get zero numbers.
    for (int row = 1; row <= 8; ++row) {
        const std::string n = std::to_string(row);
        double quantity = 0;
        double price = 0;
        double amount = 0;
        if (row <= rows) {
            const Item& item = kItems[pick(std::size(kItems))];
            // Fractional quantities run from 0.5 to 200.49, because pick(20000)/100 gives 0 to
            // 199.99; whole quantities run from 1 to 250.
            quantity = item.fractional ? round2(0.5 + double(pick(20000)) / 100) : double(1 + pick(250));
            // The factor runs from 0.80 to 1.20; for example, a base of 145 with a draw of 40
            // gives 145 × 1.20 = 174.00.
            price = round2(item.basePrice * (0.8 + double(pick(41)) / 100));
            // Each amount is rounded before it is added, so the subtotal equals the sum of the
            // printed row amounts.
            amount = round2(quantity * price);
            setText(invoice, "C" + n, QString::fromUtf8(item.description));
            setText(invoice, "B" + n, QString::fromUtf8(item.unit));
        }
        setNumber(invoice, "M" + n, quantity);
        setNumber(invoice, "F" + n, price);
        setNumber(invoice, "T" + n, amount);
        subtotal += amount;
    }
    subtotal = round2(subtotal);
    // 20 appears three times, so a 20 % rate is drawn three times in five, and 1 % and 10 % once
    // each.
    static constexpr double kRates[] = {1, 10, 20, 20, 20};
    // For example, a subtotal of 1000.00 at 20 gives tax 200.00 and a total of 1200.00.
    const double tax = round2(subtotal * kRates[pick(std::size(kRates))] / 100);
    const double total = round2(subtotal + tax);
    setNumber(invoice, "YEKUN", subtotal);
    setNumber(invoice, "KDV", tax);
    setNumber(invoice, "TOPLAM", total);
    const std::string words = fatura::AmountToWords(fatura::WordsCase::Upper, fatura::WordsCurrency::TL, total);
    // The words come back as bytes, which are decoded as code page 1254 and then pass through
    // setText like any other text.
    setText(invoice, "YANLIZ", decoder_.decode(QByteArrayView(words.data(), qsizetype(words.size()))));
    return invoice;
}

void InvoiceGenerator::setText(Invoice& invoice, const std::string& column, QString text)
{
    const int i = columnIndex(column);
    // Cutting comes before trimming because the cut can end on a blank, which the loop then
    // removes.
    text.truncate(invoiceColumns()[i].size);
    while (text.endsWith(' '))
        text.chop(1);
    const QByteArray bytes = encoder_.encode(text);
    // Any character outside code page 1254 makes the invoice unusable for the engine, so
    // generation stops with an exception.
    if (encoder_.hasError())
        throw std::logic_error("not in code page 1254: " + text.toStdString());
    // Both forms come from the same cut and trimmed text, so the engine and SQLite receive equal
    // values.
    invoice[i].cp1254 = bytes.toStdString();
    invoice[i].utf8 = text.toStdString();
}

void InvoiceGenerator::setNumber(Invoice& invoice, const std::string& column, double value)
{
    invoice[columnIndex(column)].number = value;
}

QString InvoiceGenerator::digits(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar('0' + int(i == 0 ? 1 + pick(9) : pick(10)));
    return text;
}

} // namespace fatura::bench
