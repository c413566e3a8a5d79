/*
 * Checks cp1251::encode, which gives a value only when every character fits the code page. What it
 * gives must decode back to the same text. A lone surrogate, whether high or low, alone, at the
 * end or inside, must make encode fail.
 */
#include "store/cp1251.h"

#include <QTest>

class TestCp1251 : public QObject
{
    Q_OBJECT

private slots:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        QTest::newRow("Cyrillic and signs") << QStringLiteral("Ёж € №") << true;
        // An empty string counts as encodable.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("outside the code page") << QStringLiteral("代数") << false;
        QTest::newRow("pair outside the code page") << QStringLiteral("a\U0001F600") << false;
        QTest::newRow("lone high surrogate at the end")
            << QStringLiteral("abc") + QChar(0xD800) << false;
        QTest::newRow("only a high surrogate") << QString(QChar(0xDBFF)) << false;
        QTest::newRow("lone high surrogate inside")
            << QChar(0xD800) + QStringLiteral("abc") << false;
        QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xDC00) << false;
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(bool, held);
        const std::optional<QByteArray> bytes = kv::cp1251::encode(text);
        QCOMPARE(bytes.has_value(), held);
        // The round trip is checked only when encode gave a value.
        if (held)
            QCOMPARE(kv::cp1251::decode(*bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
