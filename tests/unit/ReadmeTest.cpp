#include "links/WebLinks.h"
#include "platform/Codepage.h"
#include "support/TestDoubles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The readme the help menu opens is built next to the program, in the code page and line ends
// a Japanese text viewer of that family expects.
TEST(Readme, ShipsNextToTheProgramInCodePage932WithCrLf)
{
    const QString folder = QFileInfo(QStringLiteral(TOLVAREN_EXECUTABLE)).absolutePath();
    const QByteArray bytes = readFile(WebLinks::readmePath(folder));
    ASSERT_FALSE(bytes.isEmpty()) << "no readme.txt in " << folder.toStdString();

    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));

    const QString text = Cp932::decode(bytes);
    EXPECT_FALSE(text.contains(QChar(0xFFFD))) << "only code page 932 characters";
    EXPECT_EQ(Cp932::encode(text), bytes);
    for (const char* topic : {"簡易ヘルプ", "新しく商品を追加", "アカウント・通知設定", "タスクトレイ", "list.txt"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
    }
}

} // namespace
