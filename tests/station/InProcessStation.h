#pragma once

// A station made inside the test program on doubles: the test's clock, randomness and clock
// setter, the null sound output and the fake speech engine.

#include "TestSupport.h"
#include "audio/SoundDevice.h"
#include "library/SongNames.h"
#include "station/SettingsStore.h"
#include "station/StationController.h"
#include "voice/speech/FakeSpeechEngine.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstddef>
#include <memory>

namespace corvalin::test {

// A station without a window: nothing to place, a zip code when asked, no end to the program.
class NoShell final : public StationShell {
public:
    void setWindowPosition(int, int) override {}
    int windowTop() const override { return 0; }
    int windowLeft() const override { return 0; }
    void askZipCode(StationSettings& settings) override {
        settings.ZipCode = QStringLiteral("12345");
    }
    void terminate() override {}
    void beep() override {}
};

// The station's read-only data files (vocabulary, phrases, news definitions) copied into its
// program folder; whether all were.
[[nodiscard]] inline bool copyStationData(const TempFolder& program) {
    for (const char* name : {"CVRSystem.dat", "Phrases.dat", "NewsDef.ini"}) {
        if (!QFile::copy(sourceDir() + QStringLiteral("/data/") + QLatin1String(name),
                         program.file(QLatin1String(name))))
            return false;
    }
    return true;
}

// Settings of a station named "Radio Test" at 9:00 whose every slot plays `list` in its order
// and has `voice` talk after every `talkEvery` songs; the news slot never talks, there is no news
// or weather, and the zip code is 54321 (so nobody is asked for one).
inline StationSettings testStationSettings(const QString& programFolder, const QString& list,
                                           const QString& voice, int talkEvery) {
    StationSettings s = defaultSettings(programFolder, QTime(9, 0));
    s.StartPlay = false;
    s.ArtistSource = asFileName;
    s.StationIdentification = QStringLiteral("Radio Test");
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        _rDJ& dj = s.DJSlots[static_cast<std::size_t>(slot)];
        dj.PlayList = list;
        dj.SpeechEngine = voice;
        dj.FrequencyType = ftSongs;
        dj.FrequencySongs = talkEvery;
        dj.ListOrder = loOriginal;
    }
    s.DJSlots[kNewsSlot].FrequencyType = ftNever;
    s.ReadNews = false;
    s.ReadWeather = false;
    s.ZipCode = QStringLiteral("54321");
    return s;
}

// The environment of such a station; `speech` points at the engine speaking `voices` once the
// station makes it (at its first activation). Callers add timers, logs and outputs of their own.
inline StationEnvironment fakeStationEnvironment(const SettingsPaths& paths, const Clock& clock,
                                                 RandomSource& random,
                                                 SystemClockSetter& clockSetter,
                                                 const QStringList& voices,
                                                 FakeSpeechEngine*& speech) {
    StationEnvironment env;
    env.paths = paths;
    env.clock = &clock;
    env.random = &random;
    env.clockSetter = &clockSetter;
    env.device = SoundDevice::create(QStringLiteral("null"));
    env.makeSpeechEngine = [&speech, voices](QString*) {
        auto engine = std::make_unique<FakeSpeechEngine>(voices);
        speech = engine.get();
        return engine;
    };
    env.userName = QStringLiteral("tester");
    return env;
}

// Creates and activates `station`, lets the start-up voice test be spoken to its end and waits
// for start-up to finish; whether it did.
[[nodiscard]] inline bool finishStartUp(StationController& station,
                                        FakeSpeechEngine* const& speech) {
    station.FormCreate();
    station.FormActivate();
    if (!speech)
        return false;
    speech->start();
    speech->finish();
    return waitFor([&] { return station.StartupChecked(); });
}

} // namespace corvalin::test
