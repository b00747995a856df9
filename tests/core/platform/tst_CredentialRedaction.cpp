#include "core/platform/CredentialRedaction.h"

#include <QtTest>

class TestCredentialRedaction : public QObject {
    Q_OBJECT
private slots:
    void redact_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const auto add = [](const char* name, const QString& input, const QString& expected) {
            QTest::newRow(name) << input << expected;
        };
        const auto kept = [](const char* name, const QString& input) { QTest::newRow(name) << input << input; };
        kept("plain text", "工作区 ws-1 连不上：网关回了 502");
        add("bearer header", "Authorization: Bearer abc.def-123", "Authorization: Bearer ****");
        add("basic header json", R"({"authorization": "Basic dXNlcjpwYXNz"})", R"({"authorization": "Basic ****"})");
        add("env assignment", "TOLVARINE_TOKEN=t0k-xyz brenlow run", "TOLVARINE_TOKEN=**** brenlow run");
        add("api key json", R"({"api_key":"abc","model":"m"})", R"({"api_key":"****","model":"m"})");
        add("query string", "GET /x?access_token=abc&x=1", "GET /x?access_token=****&x=1");
        add("openai key in prose", "用的是 sk-proj-AbCdEf0123456789xyz 这把", "用的是 sk-proj-**** 这把");
        add("anthropic key", "sk-ant-api03-abcdefgh12345678", "sk-ant-****");
        add("long mixed run", "x 9f8e7d6c5b4a39281706f5e4d3c2b1a0ffeeddcc y", "x **** y");
        add("addresses with a user and password", "试过：http://u:p@ss@h:1/x、https://tok@h2?a=b@c",
            "试过：http://***@h:1/x、https://***@h2?a=b@c");
        kept("uuid kept", "profile 6F9619FF-8B86-D011-B42D-00C04FC964FF");
        kept("long word without digits kept", "abcdefghijklmnopqrstuvwxyzabcdefghij");
        kept("short sk- word kept", "task-list sk-1");
    }

    void redact()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(CredentialRedaction::redact(input), expected);
        // Redacting twice changes nothing more.
        QCOMPARE(CredentialRedaction::redact(expected), expected);
    }

    void shownAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        const auto add = [](const char* name, const QString& address, const QString& shown) {
            QTest::newRow(name) << address << shown;
        };
        add("no user-info", "http://10.0.0.5:18091/x@y", "http://10.0.0.5:18091/x@y");
        add("user and password", "http://me:pw@10.0.0.5:18091", "http://***@10.0.0.5:18091");
        // Characters the URL parser takes in a password, where a text's mask stops.
        add("a space", "http://me:p w@gw:1", "http://***@gw:1");
        add("quotes and brackets", "http://me:p\"'<x>@gw:1/a", "http://***@gw:1/a");
        add("an @ in the password", "https://me:p@ss@gw?q=a@b", "https://***@gw?q=a@b");
        add("a slash in the password", "http://me:p/w@gw:1", "http://***@gw:1");
    }

    void shownAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(CredentialRedaction::shownAddress(address), shown);
    }
};

QTEST_GUILESS_MAIN(TestCredentialRedaction)
#include "tst_CredentialRedaction.moc"
