#pragma once

#include "audio/SoundDevice.h"
#include "voice/speech/EspeakSpeechEngine.h"
#include "voice/speech/SoundBufferSpeechOutput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

namespace corvalin::test {

// The name the station shows for eSpeak NG's first American English male voice.
inline const QString kVoice = QStringLiteral("English (America) - Adult Male 1");
inline const QByteArray kVoiceId = "gmw/en-US+m1";

// The speech worker of this build: in the station folder (CORVALIN_STATION_DIR, or the build's
// station folder two levels above this test program).
inline QString speechWorkerProgram() {
    QString station = qEnvironmentVariable("CORVALIN_STATION_DIR");
    if (station.isEmpty()) {
        station = QCoreApplication::applicationDirPath() + QStringLiteral("/../../station");
    }
    return station + QStringLiteral("/corvalin-speech-worker");
}

// An engine with one voice (kVoice unless named), speaking through this build's worker into a
// device the test clocks by hand, as the station plays its DJ; the test calls service() itself.
inline std::unique_ptr<EspeakSpeechEngine>
engineOnDevice(const std::shared_ptr<SoundDevice>& device,
               std::function<double(const QByteArray&)> speechGainDb = {},
               const QString& voice = kVoice, const QByteArray& voiceId = kVoiceId) {
    SpeechCatalogue catalogue;
    catalogue.SpeechEngineList = {voice};
    catalogue.SpeechEngineModes = {{voice, voiceId}};
    EspeakSpeechEngine::Options options;
    options.workerProgram = speechWorkerProgram();
    options.serviceTimer = false;
    options.speechGainDb = std::move(speechGainDb);
    return std::make_unique<EspeakSpeechEngine>(std::move(catalogue),
                                                std::make_unique<SoundBufferSpeechOutput>(device),
                                                std::move(options));
}

// Starts a talk and delivers events until the worker has synthesised all of it (30 s at most).
inline void speakAndSynthesise(EspeakSpeechEngine& engine, const QString& voice,
                               const QString& text) {
    QTimer tick; // wakes the event loop while the worker synthesises
    tick.start(50);
    engine.Speak(voice, text);
    QDeadlineTimer deadline(30000);
    while (!engine.synthesisFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace corvalin::test
