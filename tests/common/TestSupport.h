#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <iosfwd>
#include <sys/resource.h>
#include <sys/types.h>

// Readable failures for texts, in quotes; one definition for every test program.
void PrintTo(const QString& text, std::ostream* out);

namespace corvalin::test {

// A fresh folder for one test, removed with the object. path() ends in "/".
class TempFolder {
public:
    TempFolder();
    QString path() const;
    QString file(const QString& name) const { return path() + name; }

private:
    QTemporaryDir dir_;
};

// Runs a program (ffmpeg, sox, python3...) to make a fixture; fails the test when it fails.
// Returns true on success so a caller can ASSERT_TRUE on it. An ffmpeg fixture made from
// synthetic sources alone is kept in CORVALIN_TEST_FIXTURE_CACHE and copied on later calls.
[[nodiscard]] bool runTool(const QString& program, const QStringList& arguments,
                           int timeoutMs = 60000);

// ffmpeg's lavfi `source` (a filter graph such as "sine=...") encoded with `codec` ("pcm_s16le",
// "libmp3lame", "wmav2", ...; the last two at 128 kb/s) into `channels` channels at `path`;
// `extra`: more output options.
[[nodiscard]] bool encodeLavfi(const QString& path, const QString& source, const QString& codec,
                               int channels, const QStringList& extra = {});
// A sine of `hz` (lavfi's amplitude, 1/8 of full scale) for `seconds`, encoded as encodeLavfi.
[[nodiscard]] bool makeTone(const QString& path, double seconds, const QString& codec,
                            int channels = 2, int hz = 440, int rate = 44100,
                            const QStringList& extra = {});

// The repository's top folder (for data/ and tests/fixtures/).
QString sourceDir();

QByteArray readWholeFile(const QString& path);

// Delivers this thread's events until `done` holds or `ms` have passed; whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 10000);
void writeWholeFile(const QString& path, const QByteArray& bytes);

// The permission bits of a file or folder; fails the test when it cannot be read.
mode_t modeOf(const QString& path);

// Lets writes beyond `limit` bytes of any file fail (EFBIG, SIGXFSZ ignored) while it lives: a
// disk that fills part way, which holds even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace corvalin::test
