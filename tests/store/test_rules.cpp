#include "store/Fen.h"
#include "store/Ids.h"
#include "store/NumberText.h"
#include "store/PostgresEngine.h"

#include <QTest>
#include <limits>

class RulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 28.0 << "28";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("sum drift") << 0.1 + 0.2 << "0.3";
        QTest::newRow("product") << 0.5 * 3 << "1.5";
        QTest::newRow("negative") << -61.25 << "-61.25";
        QTest::newRow("large, no exponent") << 1e20 << "100000000000000000000";
        QTest::newRow("small, no exponent") << 0.000012 << "0.000012";
        QTest::newRow("15 digits") << 1.0 / 3.0 << "0.333333333333333";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(value), text);
    }

    void readNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("unit after") << "2份" << 2.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("currency after") << "12.50元" << 12.5;
        QTest::newRow("blanks") << "  1 2 .5" << 12.5;
        QTest::newRow("sign") << "-3.5" << -3.5;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("point only") << "." << 0.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("past the largest number")
            << QString(400, QLatin1Char('9')) << std::numeric_limits<double>::max();
    }
    void readNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ReadNumber(text), value);
    }

    void formats_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("22.5") << 22.5 << 0 << "23";
        QTest::newRow("51.85") << 51.85 << 0 << "52";
        QTest::newRow("61 x 0.85") << 61 * 0.85 << 0 << "52";
        QTest::newRow("2.675") << 2.675 << 2 << "2.68";
        QTest::newRow("1.005") << 1.005 << 2 << "1.01";
        QTest::newRow("-2.5") << -2.5 << 0 << "-3";
        QTest::newRow("-0.4 is not -0") << -0.4 << 0 << "0";
        QTest::newRow("28") << 28.0 << 2 << "28.00";
        QTest::newRow("12.5") << 12.5 << 2 << "12.50";
        QTest::newRow("0") << 0.0 << 2 << "0.00";
        QTest::newRow("9.995 carries") << 9.995 << 2 << "10.00";
        QTest::newRow("0.004") << 0.004 << 2 << "0.00";
        QTest::newRow("0.005") << 0.005 << 2 << "0.01";
        QTest::newRow("999.5") << 999.5 << 0 << "1000";
    }
    void formats() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(FormatFixed(value, decimals), text);
    }

    void moneyTextKeepsNonNumbers() {
        QCOMPARE(FormatMoneyText(QStringLiteral("12.5")), QStringLiteral("12.50"));
        QCOMPARE(FormatMoneyText(QString()), QString());
        QCOMPARE(FormatMoneyText(QStringLiteral("免单")), QStringLiteral("免单"));
    }

    void sumsOfAmountsAreDecimal() {
        // Twenty-eight lines of 1.33 × 2: a double's sum ends in noise no 应收 column can hold.
        DecimalSum sum;
        double naive = 0;
        for (int i = 0; i < 28; ++i) {
            sum.add(NumberText(1.33 * 2));
            naive += ReadNumber(NumberText(1.33 * 2));
        }
        QCOMPARE(NumberText(naive), QStringLiteral("74.4799999999999"));
        QCOMPARE(sum.text(), QStringLiteral("74.48"));
        sum.add(QStringLiteral("0.1"));
        sum.add(QStringLiteral("0.2"));
        QCOMPARE(sum.text(), QStringLiteral("74.78"));
        DecimalSum empty;
        QCOMPARE(empty.text(), QStringLiteral("0"));
        DecimalSum mixed;
        mixed.add(QStringLiteral("-5"));
        mixed.add(QStringLiteral("2份"));
        mixed.add(QStringLiteral("免单"));
        QCOMPARE(mixed.text(), QStringLiteral("-3"));
    }

    // Payments are counted in fen: what is typed reads exactly or not at all, and back as the bill writes it.
    void amountsInFen() {
        QCOMPARE(ParseFen(QStringLiteral(" 12.5 ")), std::optional<qint64>(1250));
        QCOMPARE(ParseFen(QStringLiteral("-0.30")), std::optional<qint64>(-30));
        QCOMPARE(*ParseFen(QStringLiteral("0.1")) + *ParseFen(QStringLiteral("0.2")),
                 *ParseFen(QStringLiteral("0.3")));
        for (const char* refused : {"1.005", "1e3", "12元", "", "-", ".5", "１２"})
            QVERIFY2(!ParseFen(QString::fromUtf8(refused)), refused);
        QCOMPARE(FenText(1250), QStringLiteral("12.5"));
        QCOMPARE(FenText(30), QStringLiteral("0.3"));
        QCOMPARE(FenText(-300), QStringLiteral("-3"));
        QCOMPARE(FenText(0), QStringLiteral("0"));
        QCOMPARE(StoredFen(QStringLiteral("2.675")), 268);
        QCOMPARE(StoredFen(QStringLiteral("abc")), 0);
    }

    void identifiers() {
        const QDateTime at(QDate(2024, 12, 12), QTime(13, 7, 25));
        QCOMPARE(BillId(at), QStringLiteral("20241212130725"));
        QCOMPARE(LineId(at, 7), QStringLiteral("241212130725007"));
        QCOMPARE(LineId(at, 0), QStringLiteral("241212130725000"));
        QCOMPARE(LineId(at, 2468), QStringLiteral("241212130725468"));
        QCOMPARE(BillTimeText(QStringLiteral("20241212184501")), QStringLiteral("2024-12-12 18:45"));
        QCOMPARE(SortKey(QStringLiteral("酒水@可乐@"), 0), QStringLiteral("2000"));
        QCOMPARE(SortKey(QStringLiteral("菜品"), 1), QStringLiteral("1001"));
        QCOMPARE(SortKey(QStringLiteral("其他"), 12), QStringLiteral("3012"));
        QCOMPARE(SortKey(QStringLiteral("别的"), 3), QStringLiteral("1003"));
    }

    void brackets() {
        QCOMPARE(EscapeBrackets(QStringLiteral("[特价]鱼")), QStringLiteral("{特价}鱼"));
        QCOMPARE(RestoreBrackets(QStringLiteral("{特价}鱼")), QStringLiteral("[特价]鱼"));
    }

    // The password of a server address never reaches the title bar, the log or a child's command line,
    // whichever way the address is written.
    void serverPasswordsStayHidden_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("uri") << "postgresql://cjpos:s3cret@10.0.0.5/cjpos"
                             << "postgresql://cjpos@10.0.0.5/cjpos";
        QTest::newRow("several hosts") << "postgres://cjpos:s3cret@db1:5432,db2:5433/cjpos?sslmode=require"
                                       << "postgres://cjpos@db1:5432,db2:5433/cjpos?sslmode=require";
        QTest::newRow("query") << "postgresql://db1/cjpos?user=cjpos&password=s3cret&sslmode=require"
                               << "postgresql://db1/cjpos?user=cjpos&password=***&sslmode=require";
        QTest::newRow("words") << "host=db1 password=s3cret dbname=cjpos"
                               << "host=db1 password=*** dbname=cjpos";
        QTest::newRow("quoted words") << "host=db1 password = 'two s3cret \\' words' dbname=cjpos"
                                      << "host=db1 password=*** dbname=cjpos";
    }
    void serverPasswordsStayHidden() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(store_engine::PostgresDisplayName(address), shown);
        const auto split = store_engine::SplitServerPassword(address);
        QVERIFY(split);
        QVERIFY(split->password.contains(QStringLiteral("s3cret")));
        QVERIFY(!split->words.contains(QStringLiteral("s3cret")));
        QVERIFY(split->words.contains(QStringLiteral("'cjpos'")));
    }

    void dates() {
        QCOMPARE(OneMonthBack(QDate(2024, 3, 31)), QDate(2024, 2, 29));
        QCOMPARE(OneMonthBack(QDate(2024, 1, 15)), QDate(2023, 12, 15));
        QCOMPARE(ParseUserDate(QStringLiteral("2024-03-01")), std::optional<QDate>(QDate(2024, 3, 1)));
        QCOMPARE(ParseUserDate(QStringLiteral("2024-3-1")), std::optional<QDate>(QDate(2024, 3, 1)));
        QCOMPARE(ParseUserDate(QStringLiteral("2024/03/01")), std::optional<QDate>(QDate(2024, 3, 1)));
        QVERIFY(!ParseUserDate(QStringLiteral("2024-02-30")));
        QVERIFY(!ParseUserDate(QStringLiteral("2024-03-01' or '1'='1")));
        QVERIFY(!ParseUserDate(QString()));
        QVERIFY(SlotOccupied(QStringLiteral("20241212130725")));
        QVERIFY(!SlotOccupied(QStringLiteral("2024121213072")));
    }
};

QTEST_GUILESS_MAIN(RulesTest)
#include "test_rules.moc"
