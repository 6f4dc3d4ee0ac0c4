#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace corvalin {
namespace {

QStringList tone(const QString& source, const QString& output) {
    return QStringLiteral("-v error -y -f lavfi -i %1 -c:a pcm_s16le %2")
        .arg(source, output)
        .split(u' ');
}

// A synthetic fixture is made once and copied after; other arguments, another output format or
// a file read as input make their own. Without the environment nothing is kept.
TEST(FixtureCache, KeepsOnlyWhatTheArgumentsAloneDecide) {
    test::TempFolder dir;
    const QString cache = dir.file(QStringLiteral("cache"));
    const QByteArray before = qgetenv("CORVALIN_TEST_FIXTURE_CACHE");
    qputenv("CORVALIN_TEST_FIXTURE_CACHE", cache.toUtf8());
    const auto kept = [&] { return QDir(cache).entryList(QDir::Files).size(); };
    const QString sine = QStringLiteral("sine=frequency=440:duration=0.2");

    ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"), tone(sine, dir.file("a.wav"))));
    EXPECT_EQ(kept(), 1);
    // Kept: the same bytes, in the caller's file, whatever its folder.
    ASSERT_TRUE(QDir().mkpath(dir.file("b")));
    test::writeWholeFile(dir.file("b/a.wav"), "old");
    ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"), tone(sine, dir.file("b/a.wav"))));
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(test::readWholeFile(dir.file("b/a.wav")), test::readWholeFile(dir.file("a.wav")));

    ASSERT_TRUE(
        test::runTool(QStringLiteral("ffmpeg"),
                      tone(QStringLiteral("sine=frequency=550:duration=0.2"), dir.file("c.wav"))));
    EXPECT_EQ(kept(), 2);
    EXPECT_NE(test::readWholeFile(dir.file("c.wav")), test::readWholeFile(dir.file("a.wav")));
    ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"), tone(sine, dir.file("a.mka"))));
    EXPECT_EQ(kept(), 3);
    const QStringList fromFile{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                               QStringLiteral("-i"), dir.file("a.wav"),       dir.file("d.wav")};
    ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"), fromFile));
    EXPECT_EQ(kept(), 3);

    qunsetenv("CORVALIN_TEST_FIXTURE_CACHE");
    ASSERT_TRUE(
        test::runTool(QStringLiteral("ffmpeg"),
                      tone(QStringLiteral("sine=frequency=660:duration=0.2"), dir.file("e.wav"))));
    EXPECT_EQ(kept(), 3);
    if (!before.isNull())
        qputenv("CORVALIN_TEST_FIXTURE_CACHE", before);
}

} // namespace
} // namespace corvalin
