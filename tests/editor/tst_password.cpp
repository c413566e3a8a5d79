/*
 * Checks the password helpers: hash() must give a salted value that isHash() recognises, that
 * holds none of the password's Windows-1251 bytes, and that matches() accepts only for the exact
 * typed text. Stored values that are not hashes are compared as plain text, including an empty
 * stored value, which matches only an empty entry.
 */
#include "editor/password.h"
#include "store/cp1251.h"

#include <QTest>

using namespace kv;

class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    void hashVerifiesExactly()
    {
        const QByteArray stored = password::hash(password::bytesOf(QStringLiteral("Секрет")));
        QVERIFY(password::isHash(stored));
        QVERIFY(!stored.contains(*cp1251::encode(QStringLiteral("Секрет"))));
        QVERIFY(password::matches(stored, QStringLiteral("Секрет")));
        QVERIFY(!password::matches(stored, QStringLiteral("секрет")));
        QVERIFY(!password::matches(stored, QStringLiteral("Секрет ")));
        QVERIFY(!password::matches(stored, QString()));
        // Salted: the same password never hashes the same way twice.
        QVERIFY(password::hash("x") != password::hash("x"));
    }

    void plainPasswordsOfOlderBanks_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << QByteArray("Pw") << "Pw" << true;
        QTest::newRow("letter case") << QByteArray("Pw") << "pw" << false;
        QTest::newRow("Cyrillic") << *cp1251::encode(QStringLiteral("Ключ"))
                                  << QStringLiteral("Ключ") << true;
        QTest::newRow("none: empty entry") << QByteArray() << QString() << true;
        QTest::newRow("none: any entry") << QByteArray() << "x" << false;
        // isHash must reject this hash-shaped text, so it is compared as plain text and matches
        // itself.
        QTest::newRow("looks like a hash")
            << QByteArray("$argon2id$nothing") << "$argon2id$nothing" << true;
    }
    void plainPasswordsOfOlderBanks()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, typed);
        QVERIFY(!password::isHash(stored));
        QTEST(password::matches(stored, typed), "matches");
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
