#include "app/event_log.h"
#include "temp_profile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace telva;

TEST(EventLog, CredentialsInAddressesNeverReachALine) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"GET http://clerk:s3cret@proxy:3128/", "GET http://***@proxy:3128/"},
        {"прокси clerk:s3cret@10.0.0.1:8080", "прокси ***@10.0.0.1:8080"},
        {"Подключено. (127.0.0.1:3128)", "Подключено. (127.0.0.1:3128)"},
        {"отправлено 20:15 на clerk@host", "отправлено 20:15 на clerk@host"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutCredentials(QString::fromUtf8(c.text)), QString::fromUtf8(c.kept))
            << c.text;
}

TEST(EventLog, LinesAreTimeStampedInTheUsersPrivateStateFolder) {
    test::TempProfile profile;
    logEvent(QStringLiteral("Файл зашифрован и подписан."));
    logEvent(QString());
    const QString path = profile.stateHome() + "/KVB/TELVA/telva.log";
    EXPECT_EQ(logFilePath(), path);
    const QList<QByteArray> lines = test::readFileBytes(path).split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and the empty rest after its end
    EXPECT_TRUE(QString::fromUtf8(lines[0]).contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Файл зашифрован"))));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(EventLog, AFullJournalMovesAsideAndStartsAnew) {
    test::TempProfile profile;
    const QString path = profile.root() + "/telva.log";
    const QString line(40, QLatin1Char('x'));
    for (int i = 0; i < 10; ++i)
        appendLogLine(path, line, 200);
    EXPECT_LE(QFileInfo(path).size(), 200);
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_LE(QFileInfo(path + ".1").size(), 200);
    EXPECT_GT(QFileInfo(path + ".1").size(), 150);
}
