/*
 * Checks the media module, a library loaded when it is first needed, both when the load fails and
 * when it works. Callers that ask during a load share it, and its result reaches them through the
 * event loop, which the tests turn by waiting. A failed load comes out in the form each facility
 * has for errors: an exception from WebRTC, a failed result from the recorder, a log line from the
 * ring.
 */
#include "linux/main_window.h"
#include "plugins/linux_plugins.h"
#include "plugins/media/media_facilities.h"
#include "plugins/media/media_module.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "support/build_paths.h"

#include <velorin/platform/plugin_registry.h>
#include <velorin/platform/ring_alert.h>
#include <velorin/platform/webrtc.h>

#include <QFileInfo>
#include <QVariantMap>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace velorin::host {
namespace {

const QString kModule = test::mediaModulePath();

QVariantMap audioOnly() {
    return {{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};
}

// A library that loads but is not the media module.
QString someOtherLibrary() {
    // dladdr names the library that holds the address of qVersion, which is Qt's own. It is
    // already in the process, so opening it works and only the search for the entry point can
    // fail.
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&qVersion), &info);
    return QString::fromLocal8Bit(info.dli_fname);
}

class MediaModuleTest : public test::TempDirTest {
protected:
    // The program's registration, with the module at `path`.
    void registerWithModule(const QString &path) { registerLinuxPlugins(registry, &window, path); }

    // Calls the recorder over its method channel and waits for the answer. A failure comes back as
    // a result with ok false and an error text, so callers check ok before going on.
    platform::MethodCallResult record(const QString &method, const QVariantMap &arguments = {}) {
        return test::waitFor(
            registry.invokeMethod(QStringLiteral("velorin/audio_recorder"), method, QVariant(arguments)));
    }

    // Declared before the registry and so destroyed after it: the plugins in the registry were
    // given a pointer to this window.
    MainWindow window;
    platform::PluginRegistry registry;
};

TEST_F(MediaModuleTest, AModuleThatCannotServeFailsEveryCallRingAndRecordingWithItsReason) {
    // This file exists but holds plain text, so the loader itself has to refuse it. The missing
    // path beside it fails earlier, yet both must give the same reason.
    const QString notALibrary = writeTempFile(QStringLiteral("libmedia.so"), "not a library");
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {tempPath(QStringLiteral("missing/libmedia.so")), QStringLiteral("The media module cannot be loaded")},
        {notALibrary, QStringLiteral("The media module cannot be loaded")},
        {someOtherLibrary(), QStringLiteral("The media module has no entry point")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto module = std::make_shared<MediaModule>(c.path);
        // A failed load answers with a null pointer and does not throw. The reason is then kept in
        // the module for whoever asks later.
        EXPECT_EQ(test::waitFor(MediaModule::facilities(module)), nullptr);
        EXPECT_TRUE(module->failed());
        // Only the start is compared, so that details after the reason may differ from case to
        // case.
        EXPECT_TRUE(module->errorString().startsWith(c.reason)) << module->errorString().toStdString();

        // A new registry for each case, given only the path, so its plugins meet the failure by
        // themselves and not through the module object tested above.
        platform::PluginRegistry failing;
        registerLinuxPlugins(failing, &window, c.path);
        // Capturing starts before the first ring, so the line about the failure cannot be missed.
        test::LogCapture log;
        // The first ring starts the load; the second comes while it runs.
        auto ring = failing.get<platform::RingAlert>();
        ring->playAlertSound();
        ring->playAlertSound();
        auto webRtc = failing.get<platform::WebRtc>();
        // The call itself may return normally; the error comes out when the task is waited for.
        // Reaching the line after it means that no error came, which is a failure here.
        try {
            test::waitFor(webRtc->getUserMedia(audioOnly()));
            ADD_FAILURE() << "the capture opened without the module";
        } catch (const platform::WebRtcError &error) {
            EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(c.reason)) << error.what();
        }
        const QVariantMap configuration;
        EXPECT_THROW(test::waitFor(webRtc->createPeerConnection(configuration)), platform::WebRtcError);
        // A renderer has to live its whole life without the module: initialize, a null source and
        // dispose all pass, and the latest frame stays null. Code that shows a call therefore
        // needs no special path for a failed load.
        auto renderer = webRtc->createVideoRenderer();
        test::waitFor(renderer->initialize());
        renderer->setSource(nullptr);
        EXPECT_TRUE(renderer->latestFrame().isNull());
        test::waitFor(renderer->dispose());

        const auto recording = test::waitFor(failing.invokeMethod(
            QStringLiteral("velorin/audio_recorder"), QStringLiteral("startRecording"),
            QVariantMap{{QStringLiteral("path"), tempPath(QStringLiteral("voice.m4a"))}}));
        EXPECT_FALSE(recording.ok);
        EXPECT_TRUE(recording.error.startsWith(c.reason)) << recording.error.toStdString();

        // The waiting ring gave the beep instead, once, and told why; a ring
        // after the failure beeps at once. The ring learns of the failure on
        // a later turn of the event loop than the calls above when the load
        // ended before they asked.
        const QString told = QStringLiteral("[Velorin call] ") + c.reason;
        EXPECT_TRUE(test::waitUntil([&] { return log.contains(told); }));
        // Two rings were asked for during the load, but the line may be there only once. A count
        // of 2 would mean that each of them had waited and reported on its own.
        EXPECT_EQ(log.count(told), 1) << log.lines().join(u'\n').toStdString();
        ring->playAlertSound();
    }
}

TEST_F(MediaModuleTest, RequestsWhileTheModuleLoadsShareOneLoadThatDoesNotHoldTheUiThread) {
    auto module = std::make_shared<MediaModule>(kModule);
    // loaded() does not start a load or wait for one: it is null here and gives the shared
    // facilities once a request has finished.
    EXPECT_EQ(module->loaded(), nullptr);
    auto first = MediaModule::facilities(module);
    auto second = MediaModule::facilities(module);
    // Both wait for a worker thread: neither is done before the event loop runs.
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    MediaFacilities *one = test::waitFor(std::move(first));
    MediaFacilities *other = test::waitFor(std::move(second));
    ASSERT_NE(one, nullptr) << module->errorString().toStdString();
    // The same pointer for both requests shows that the second joined the first load and did not
    // start another.
    EXPECT_EQ(one, other);
    EXPECT_EQ(module->loaded(), one);
    EXPECT_FALSE(module->failed());
    // Each facility is made once and kept.
    EXPECT_EQ(one->webRtc(), one->webRtc());
    EXPECT_EQ(one->ringAlert(), one->ringAlert());
}

// The program's facilities load the module at their first use and then
// capture, show video, connect, ring and record through it.
TEST_F(MediaModuleTest, TheFacilitiesWorkThroughTheModuleTheyLoadAtTheirFirstUse) {
    // Test sources stand in for the microphone and camera.
    const test::ScopedEnvironment testMedia("VELORIN_TEST_MEDIA", "1");
    registerWithModule(kModule);
    auto webRtc = registry.get<platform::WebRtc>();

    auto renderer = webRtc->createVideoRenderer();
    // The listener holds this counter by reference, so the renderer is disposed before the test
    // ends.
    int framesHeard = 0;
    renderer->setFrameListener([&](const QImage &) { ++framesHeard; });
    test::waitFor(renderer->initialize());
    // An empty map asks for video without any constraint. It is not the same as false, which asks
    // for no video.
    const QVariantMap withVideo = {{QStringLiteral("audio"), true}, {QStringLiteral("video"), QVariantMap{}}};
    auto stream = test::waitFor(webRtc->getUserMedia(withVideo));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->audioTracks().size(), 1u);
    EXPECT_EQ(stream->videoTracks().size(), 1u);
    renderer->setSource(stream);
    // Frames arrive while the event loop runs, so the test polls. It wants both ways of getting a
    // frame to work: the kept latest frame and the listener.
    EXPECT_TRUE(test::waitUntil([&] { return !renderer->latestFrame().isNull() && framesHeard > 0; }))
        << "the preview shows no frame";

    const QVariantMap configuration;
    auto connection = test::waitFor(webRtc->createPeerConnection(configuration));
    ASSERT_TRUE(connection);
    // Only the audio track is added, so an audio section is the one the offer can be checked for.
    for (const auto &track : stream->audioTracks()) test::waitFor(connection->addTrack(track, stream));
    const QVariantMap constraints;
    const auto offer = test::waitFor(connection->createOffer(constraints));
    EXPECT_EQ(offer.type, QStringLiteral("offer"));
    EXPECT_TRUE(offer.sdp.contains(QLatin1String("m=audio")));
    // Taken down from the user to the source: the connection and the renderer go first, then the
    // stream whose tracks they were using.
    test::waitFor(connection->close());
    test::waitFor(connection->dispose());
    test::waitFor(renderer->dispose());
    test::waitFor(stream->dispose());

    registry.get<platform::RingAlert>()->playAlertSound();

    const QString voice = tempPath(QStringLiteral("voice.m4a"));
    const auto started = record(QStringLiteral("startRecording"), {{QStringLiteral("path"), voice}});
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    const auto stopped = record(QStringLiteral("stopRecording"));
    ASSERT_TRUE(stopped.ok) << stopped.error.toStdString();
    // Read only after stopRecording has answered, when the file is finished. QFileInfo gives size
    // 0 for a file that does not exist, so this also covers a recording that was never written.
    EXPECT_GT(QFileInfo(voice).size(), 0);
}

} // namespace
} // namespace velorin::host
