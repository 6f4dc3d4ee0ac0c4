// The DJ's speech brought to the songs' loudness as heard at the default sliders (the target less
// the default Player Volume's 5 dB): measured on the mixed output with FFmpeg's ebur128 filter, at
// full DJ volume.

#include "../audio/LoudnessFixtures.h"
#include "TestSupport.h"
#include "audio/LoudnessScanner.h"
#include "audio/VolumeControls.h"
#include "speech_test_support.h"
#include "voice/speech/EspeakSpeechEngine.h"
#include "voice/speech/SoundBufferSpeechOutput.h"
#include "voice/speech/SpeechLoudness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace corvalin {
namespace {

using test::kVoice;
using test::kVoiceId;

std::shared_ptr<LoudnessScanner> store(double target) {
    LoudnessScanner::Options o;
    o.cacheFile.clear();
    o.thread = false;
    auto s = std::make_shared<LoudnessScanner>(o);
    s->setSettings({true, target});
    return s;
}

// Speaks a talk through the engine on a manual device and returns the mix's loudness.
double spokenLoudness(const std::function<double(const QByteArray&)>& gain, const QString& wav,
                      const QString& voice = kVoice, const QByteArray& voiceId = kVoiceId) {
    auto device = SoundDevice::create(QStringLiteral("manual"));
    const auto engine = test::engineOnDevice(device, gain, voice, voiceId);
    // Full DJ volume.
    engine->attributes().VolumeSet(65535);
    int done = 0;
    QObject::connect(engine.get(), &DJSpeechEngine::TextDataDone, [&] { ++done; });
    test::speakAndSynthesise(
        *engine, voice,
        QStringLiteral("That was Yesterday from The Beatles. \\Pau=250\\ You are "
                       "listening to Radio Sunshine, it is twenty past seven. "
                       "\\Mrk=700\\ And here is a song you will all remember."));
    std::vector<std::int16_t> mix;
    for (int i = 0; i < 600 && done == 0; ++i) {
        device->advance(SoundDevice::kSampleRate / 20, &mix);
        engine->service();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(done, 1);
    test::writeStereoWav(wav, mix);
    return test::ffmpegLoudness(wav).integrated;
}

class SpeechLoudnessTarget : public ::testing::TestWithParam<double> {};

// Where the songs land at the default Player Volume (the deck tests hold them there).
double songsHeardAt(double target) {
    return target + kDefaultPlayerVolume / 100.0;
}

TEST_P(SpeechLoudnessTarget, TheTalkLandsWithinOneAndAHalfLuOfTheSongsAtTheDefaultSliders) {
    const double target = GetParam();
    test::TempFolder dir;
    auto s = store(target);
    SpeechLoudness speech(s, test::speechWorkerProgram());
    ASSERT_TRUE(speech.calibrate(kVoiceId));
    ASSERT_TRUE(speech.lookup(kVoiceId));
    const double lufs =
        spokenLoudness([&speech](const QByteArray& id) { return speech.gainFor(id); },
                       dir.file(QStringLiteral("talk.wav")));
    EXPECT_NEAR(lufs, songsHeardAt(target), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Targets, SpeechLoudnessTarget, ::testing::Values(-18.0, -26.0));

// A Flite voice is measured by the same worker and lands at the same level.
TEST(SpeechLoudnessTest, AFliteVoiceLandsWithTheSongsToo) {
    const double target = -18.0;
    test::TempFolder dir;
    auto s = store(target);
    SpeechLoudness speech(s, test::speechWorkerProgram());
    const QByteArray flite = "flite:rms";
    ASSERT_TRUE(speech.calibrate(flite));
    ASSERT_TRUE(speech.lookup(flite));
    const double lufs =
        spokenLoudness([&speech](const QByteArray& id) { return speech.gainFor(id); },
                       dir.file(QStringLiteral("talk.wav")),
                       QStringLiteral("Flite rms (US English, male)"), flite);
    EXPECT_NEAR(lufs, songsHeardAt(target), 1.5);
}

TEST(SpeechLoudnessTest, AVoiceIsMeasuredOnceInTheBackgroundAndKeptUnderItsRate) {
    auto s = store(-18.0);
    SpeechLoudness speech(s, test::speechWorkerProgram());
    EXPECT_EQ(SpeechLoudness::cacheKey(kVoiceId), QStringLiteral("espeak-ng:gmw/en-US+m1@175"));
    // Unknown: a typical voice's gain now, the measurement on its way.
    EXPECT_NEAR(speech.gainFor(kVoiceId), songsHeardAt(-18.0) - kAssumedSpeechLoudness, 1e-9);
    ASSERT_TRUE(test::waitFor([&] { return speech.lookup(kVoiceId).has_value(); }, 120000));
    const LoudnessInfo info = *s->lookupKey(SpeechLoudness::cacheKey(kVoiceId));
    EXPECT_GT(info.Integrated, -30.0);
    EXPECT_LT(info.Integrated, -8.0);
    EXPECT_NEAR(speech.gainFor(kVoiceId), speechGainDb(info, s->settings()), 1e-9);
    EXPECT_NEAR(speechGainDb(info, s->settings()),
                std::min(songsHeardAt(-18.0) - info.Integrated, kTruePeakCeiling - info.TruePeak),
                1e-9);
    s->setSettings({false, -18.0});
    EXPECT_EQ(speech.gainFor(kVoiceId), 0.0);
}

// Each failed measurement is tried again at a later talk, three times in all: a busy moment does
// not leave the voice unmeasured all day, and a voice that cannot speak is not started at every
// talk.
TEST(SpeechLoudnessTest, AFailedMeasurementIsTriedAgainThreeTimesInAll) {
    test::TempFolder dir;
    const QString starts = dir.file(QStringLiteral("starts"));
    const QString worker = dir.file(QStringLiteral("worker.sh"));
    test::writeWholeFile(worker, QStringLiteral("#!/bin/sh\necho started >> '%1'\nexec '%2'\n")
                                     .arg(starts, test::speechWorkerProgram())
                                     .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(worker, QFile::ReadOwner | QFile::ExeOwner));
    const auto started = [&] { return test::readWholeFile(starts).count('\n'); };
    SpeechLoudness speech(store(-18.0), worker);
    const QByteArray voice = "no-such-voice-at-all";
    // A talk every few milliseconds, until the third failure and for two seconds after it.
    QDeadlineTimer patience(60000);
    QDeadlineTimer after(QDeadlineTimer::Forever);
    while (!patience.hasExpired() && !after.hasExpired()) {
        (void)speech.gainFor(voice);
        if (started() >= 3 && after.isForever())
            after.setRemainingTime(2000);
        QThread::msleep(10);
    }
    EXPECT_EQ(started(), 3);
    EXPECT_FALSE(speech.lookup(voice));
}

TEST(SpeechLoudnessTest, AnUnknownVoiceFailsQuietly) {
    auto s = store(-18.0);
    SpeechLoudness speech(s, test::speechWorkerProgram());
    EXPECT_FALSE(speech.calibrate("no-such-voice-at-all"));
    EXPECT_FALSE(speech.lookup("no-such-voice-at-all"));
}

} // namespace
} // namespace corvalin
