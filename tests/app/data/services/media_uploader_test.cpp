/*
 * Runs a MediaUploader over real HTTP against a RelayServer on loopback and checks both ends: the
 * URL or MediaUploadException that comes back, and the request the relay recorded. The fixture
 * starts the relay first, since the endpoint needs its port and the bearer token is issued by it,
 * and then writes the photo the uploads read. A test scripts the relay's answer before an upload
 * and looks at restCalls() or uploads() after it. Each upload is a coroutine task that has to be
 * waited for before anything is compared.
 */
#include "core/config/api_auth.h"
#include "data/services/media_upload_exception.h"
#include "data/services/media_uploader.h"
#include "support/fakes/fixed_locale.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Answer = test::RelayServer::RestAnswer;
using Cause = MediaUploadException::Cause;
using test::RelayJson;

class MediaUploaderTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A fatal assertion here also keeps the test body from running, which would otherwise use
        // an endpoint with no server behind it.
        ASSERT_TRUE(relay.listen());
        auth->setDeviceToken(relay.issueRestToken(QStringLiteral("420111")));
        uploader = std::make_unique<MediaUploader>(ServerEndpoint::loopback(relay.port()), auth, locale,
                                                   HttpClient::Limits{5s, 5s, 5s});
        // The QFile closes when SetUp returns, which flushes the bytes to disk before a test
        // uploads them.
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kBytes);
    }

    // Turns the expected exception into a value so that a test can compare its message and cause.
    // An upload that succeeds is recorded as a failure without stopping the test, and the
    // placeholder with an empty message lets the caller's comparisons run on.
    MediaUploadException failureOf(QCoro::Task<QString> upload) {
        try {
            const auto url = test::waitFor(std::move(upload));
            ADD_FAILURE() << "the upload gave " << url.toStdString();
        } catch (const MediaUploadException &failure) {
            return failure;
        }
        return MediaUploadException(QString(), Cause::Local);
    }

    const QByteArray kBytes = QByteArrayLiteral("encrypted photo bytes");
    test::RelayServer relay;
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    // The uploader is given this same object, so a test can switch the language after the uploader
    // has been built.
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    QString photo = tempPath(QStringLiteral("enc_1.jpg.enc"));
    std::unique_ptr<MediaUploader> uploader;
};

TEST_F(MediaUploaderTest, EachKindGoesUnderItsPartWithTheBearerTokenAndAnswersTheUrl) {
    struct Case {
        const char *part;
        const char *fileName;
        // A plain function pointer is enough because the lambdas below capture nothing; the
        // uploader and the path come in as arguments.
        QCoro::Task<QString> (*start)(MediaUploader &, const QString &);
        RelayJson fields;
    };
    // The order matters: the check after the loop picks the document upload by its index, 1.
    // Uploads without extra fields expect an empty JSON object, which does not compare equal to
    // null.
    const Case cases[] = {
        {"image", "enc_1.jpg.enc",
         [](MediaUploader &u, const QString &path) {
             const QMap<QString, QString> fields{{QStringLiteral("isProfile"), QStringLiteral("true")},
                                                 {QStringLiteral("phone"), QStringLiteral("420111")}};
             return u.uploadImage(path, fields);
         },
         RelayJson{{"isProfile", "true"}, {"phone", "420111"}}},
        {"file", "Report \"Q3\".pdf",
         [](MediaUploader &u, const QString &path) { return u.uploadFile(path, QStringLiteral("Report \"Q3\".pdf")); },
         RelayJson::object()},
        {"audio", "enc_1.jpg.enc", [](MediaUploader &u, const QString &path) { return u.uploadAudio(path); },
         RelayJson::object()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.part);
        const auto url = test::waitFor(c.start(*uploader, photo));
        const auto call = relay.restCalls().back();
        // The relay picks the stored name, so the expected URL is put together from the name it
        // recorded for this very call.
        EXPECT_EQ(url, relay.restBase() + QStringLiteral("/api/uploads/") +
                           QString::fromStdString(call["file"]["stored"].get<std::string>()));
        EXPECT_EQ(call["bearer"], auth->deviceToken()->toStdString());
        EXPECT_EQ(call["file"]["part"], c.part);
        EXPECT_EQ(call["fields"], c.fields);
        EXPECT_EQ(relay.uploads().back().data, kBytes);
    }
    // A double quote in the name cannot end the header's value early.
    EXPECT_EQ(relay.restCalls()[1]["file"]["fileName"], "Report %22Q3%22.pdf");
}

TEST_F(MediaUploaderTest, TheServersAnswersBecomeTheUrlOrAFailureWithItsCause) {
    // A case without a message is one where the upload must succeed; its cause is then not looked
    // at.
    struct Case {
        const char *name;
        std::function<void(test::RelayServer &)> script;
        std::optional<QString> message;
        Cause cause;
    };
    // Status 201 counts as a refusal although it is in the success range, and so does a 200 with
    // an empty body. 404 and 500 share one text and differ in the cause alone. The quoted case
    // stays last because the loop never switches its setting off.
    const Case cases[] = {
        {"created", [](test::RelayServer &r) { r.answerRest(QString(), Answer::Created, 1); },
         QStringLiteral("Upload failed (HTTP 201)."), Cause::Refused},
        {"server error", [](test::RelayServer &r) { r.answerRest(QString(), Answer::ServerError, 1); },
         QStringLiteral("Uploading the file failed."), Cause::ServerFailure},
        {"not found", [](test::RelayServer &r) { r.answerRest(QString(), Answer::NotFound, 1); },
         QStringLiteral("Uploading the file failed."), Cause::Refused},
        {"empty", [](test::RelayServer &r) { r.answerRest(QString(), Answer::EmptyOk, 1); },
         QStringLiteral("The server did not return the uploaded file URL."), Cause::Refused},
        {"cut", [](test::RelayServer &r) { r.answerRest(QString(), Answer::DropConnection); },
         QStringLiteral("No internet connection available."), Cause::Offline},
        {"refused", [](test::RelayServer &r) { r.setRefuseConnections(true); },
         QStringLiteral("No internet connection available."), Cause::Offline},
        {"quoted", [](test::RelayServer &r) { r.setQuoteUploadUrl(true); }, std::nullopt, Cause::Local},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped connections and refused ones are both set without a count, so they are taken
        // back here before the next case sets its own.
        relay.clearRestScript();
        relay.setRefuseConnections(false);
        c.script(relay);
        const QMap<QString, QString> noFields;
        if (!c.message) {
            const auto url = test::waitFor(uploader->uploadImage(photo, noFields));
            EXPECT_TRUE(url.startsWith(relay.restBase() + QStringLiteral("/api/uploads/"))) << url.toStdString();
            EXPECT_FALSE(url.contains(QLatin1Char('"')));
            continue;
        }
        const auto failure = failureOf(uploader->uploadImage(photo, noFields));
        EXPECT_EQ(failure.message(), *c.message);
        EXPECT_EQ(failure.cause(), c.cause);
        // Trying again is worthwhile for a lost connection or a server failure. The refusals for
        // 201, 404 and the empty body would not be retried.
        EXPECT_EQ(failure.isWorthRetrying(), c.cause == Cause::Offline || c.cause == Cause::ServerFailure);
    }
}

TEST_F(MediaUploaderTest, AMissingFileFailsWithoutSendingAndCzechIsUsedOtherwise) {
    const QMap<QString, QString> noFields;
    const auto missing = failureOf(uploader->uploadImage(tempPath(QStringLiteral("gone")), noFields));
    EXPECT_EQ(missing.message(), QStringLiteral("Uploading the file failed."));
    EXPECT_EQ(missing.cause(), Cause::Local);
    // This has to come before the Czech uploads, which do reach the relay and would fill the list.
    EXPECT_TRUE(relay.restCalls().empty());

    locale->set(QLocale(QLocale::Czech));
    const std::pair<Answer, const char *> czech[] = {
        {Answer::Created, "Nahrání selhalo (HTTP 201)."},
        {Answer::ServerError, "Nahrání souboru se nezdařilo."},
        {Answer::EmptyOk, "Server nevrátil adresu nahraného souboru."},
        {Answer::DropConnection, "Není dostupné připojení k internetu."},
    };
    for (const auto &[answer, text] : czech) {
        SCOPED_TRACE(text);
        relay.clearRestScript();
        relay.answerRest(QString(), answer);
        // The expected texts hold letters outside ASCII, so they are decoded as UTF-8 before the
        // comparison.
        EXPECT_EQ(failureOf(uploader->uploadAudio(photo)).message(), QString::fromUtf8(text));
    }
}

} // namespace
} // namespace velorin
