#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace corvalin::test {

TempFolder::TempFolder() {
    EXPECT_TRUE(dir_.isValid()) << "cannot make a temporary folder";
}

QString TempFolder::path() const {
    return dir_.path() + QLatin1Char('/');
}

namespace {

// An ffmpeg fixture made from synthetic sources alone (lavfi) depends on nothing but its
// arguments and the ffmpeg that made it, so it is made once and copied for every later test of
// both build trees: ffmpeg's start-up costs a fifth of a second of processor, several hundred
// times a run. Where the cache lives comes from the test environment; without it, nothing is kept.
struct FixtureCacheEntry {
    QString file;   // in the cache
    QString output; // the caller's
};

std::optional<FixtureCacheEntry> fixtureCacheEntry(const QString& program,
                                                   const QStringList& arguments) {
    const QString dir = qEnvironmentVariable("CORVALIN_TEST_FIXTURE_CACHE");
    if (dir.isEmpty() || program != QLatin1String("ffmpeg") || arguments.size() < 4)
        return std::nullopt;
    const QString output = arguments.last();
    if (output.startsWith(u'-') || output.contains(u':'))
        return std::nullopt; // standard output or a protocol: the caller reads it
    bool anyInput = false;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("-i"))
            continue;
        if (i < 2 || arguments[i - 2] != QLatin1String("-f") ||
            arguments[i - 1] != QLatin1String("lavfi"))
            return std::nullopt; // reads a file, whose contents the arguments do not show
        anyInput = true;
    }
    if (!anyInput || (!arguments.contains(QStringLiteral("-y")) && QFile::exists(output)))
        return std::nullopt;
    const QFileInfo ffmpeg(QStandardPaths::findExecutable(program));
    if (!ffmpeg.exists())
        return std::nullopt;
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(ffmpeg.canonicalFilePath().toUtf8());
    key.addData(QByteArray::number(ffmpeg.size()) + ' ' +
                QByteArray::number(ffmpeg.lastModified().toMSecsSinceEpoch()));
    // The output's name, not its folder: its extension chooses the format.
    for (const QString& a :
         arguments.first(arguments.size() - 1) + QStringList{QFileInfo(output).fileName()})
        key.addData(QByteArray(1, '\0') + a.toUtf8());
    return FixtureCacheEntry{dir + u'/' + QString::fromLatin1(key.result().toHex()), output};
}

// Copies a kept fixture to the caller's file; false when there is none yet.
bool copyFromCache(const FixtureCacheEntry& entry) {
    if (!QFile::exists(entry.file))
        return false;
    QFile::remove(entry.output);
    return QFile::copy(entry.file, entry.output);
}

// Keeps a fixture just made. Written aside and renamed, so a test beside this one never copies a
// half-written file.
void keepInCache(const FixtureCacheEntry& entry) {
    if (!QDir().mkpath(QFileInfo(entry.file).path()))
        return;
    const QString aside =
        entry.file + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QFile::remove(aside);
    if (!QFile::copy(entry.output, aside))
        return;
    if (std::rename(QFile::encodeName(aside).constData(),
                    QFile::encodeName(entry.file).constData()) != 0)
        QFile::remove(aside);
}

} // namespace

bool runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    const std::optional<FixtureCacheEntry> cached = fixtureCacheEntry(program, arguments);
    if (cached && copyFromCache(*cached))
        return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " timed out";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString()
                      << " failed:\n"
                      << process.readAll().toStdString();
        return false;
    }
    if (cached)
        keepInCache(*cached);
    return true;
}

QString sourceDir() {
    const QByteArray dir = qgetenv("CORVALIN_TEST_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

bool encodeLavfi(const QString& path, const QString& source, const QString& codec, int channels,
                 const QStringList& extra) {
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     source,
                     QStringLiteral("-ac"),
                     QString::number(channels),
                     QStringLiteral("-c:a"),
                     codec};
    if (codec == QLatin1String("libmp3lame") || codec == QLatin1String("wmav2"))
        args << QStringLiteral("-b:a") << QStringLiteral("128k");
    args << extra << path;
    return runTool(QStringLiteral("ffmpeg"), args);
}

bool makeTone(const QString& path, double seconds, const QString& codec, int channels, int hz,
              int rate, const QStringList& extra) {
    return encodeLavfi(path,
                       QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                           .arg(hz)
                           .arg(rate)
                           .arg(seconds),
                       codec, channels, extra);
}

FileSizeLimit::FileSizeLimit(rlim_t limit) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit now{limit, old_.rlim_max};
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &now) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
}

} // namespace corvalin::test
