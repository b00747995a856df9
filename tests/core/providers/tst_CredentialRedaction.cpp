#include "core/providers/CredentialRedaction.h"

#include <QtTest>

class TestCredentialRedaction : public QObject {
    Q_OBJECT
private slots:
    void redact_data();
    void redact();
};

void TestCredentialRedaction::redact_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text") << "工作区 ws-1 连不上：网关回了 502"
                                << "工作区 ws-1 连不上：网关回了 502";
    QTest::newRow("bearer header") << "Authorization: Bearer abc.def-123"
                                   << "Authorization: Bearer ****";
    QTest::newRow("basic header json") << R"({"authorization": "Basic dXNlcjpwYXNz"})"
                                       << R"({"authorization": "Basic ****"})";
    QTest::newRow("env assignment") << "TOLVARINE_TOKEN=t0k-xyz brenlow run"
                                    << "TOLVARINE_TOKEN=**** brenlow run";
    QTest::newRow("api key json") << R"({"api_key":"abc","model":"m"})"
                                  << R"({"api_key":"****","model":"m"})";
    QTest::newRow("query string") << "GET /x?access_token=abc&x=1"
                                  << "GET /x?access_token=****&x=1";
    QTest::newRow("openai key in prose") << "用的是 sk-proj-AbCdEf0123456789xyz 这把"
                                         << "用的是 sk-proj-**** 这把";
    QTest::newRow("anthropic key") << "sk-ant-api03-abcdefgh12345678"
                                   << "sk-ant-****";
    QTest::newRow("long mixed run") << "x 9f8e7d6c5b4a39281706f5e4d3c2b1a0ffeeddcc y"
                                    << "x **** y";
    QTest::newRow("uuid kept") << "profile 6F9619FF-8B86-D011-B42D-00C04FC964FF"
                               << "profile 6F9619FF-8B86-D011-B42D-00C04FC964FF";
    QTest::newRow("long word without digits kept") << "abcdefghijklmnopqrstuvwxyzabcdefghij"
                                                   << "abcdefghijklmnopqrstuvwxyzabcdefghij";
    QTest::newRow("short sk- word kept") << "task-list sk-1"
                                         << "task-list sk-1";
}

void TestCredentialRedaction::redact()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(CredentialRedaction::redact(input), expected);
    // Redacting twice changes nothing more.
    QCOMPARE(CredentialRedaction::redact(expected), expected);
}

QTEST_GUILESS_MAIN(TestCredentialRedaction)
#include "tst_CredentialRedaction.moc"
