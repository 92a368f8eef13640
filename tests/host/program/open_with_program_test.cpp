#include "screen_text.h"
#include "signed_in_program.h"

#include "core/crypto/crypto_utils.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"
#include "support/build_paths.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The share header's title and its button that picks every chat.
const QString kShareTitle = QStringLiteral("Share");
const QString kSelectAll = QStringLiteral("Select all");
const QString kSent = QStringLiteral("Sent!");
// The share header stands this high at the top of the list.
constexpr int kHeaderHeight = 120;
const QSize kPhotoSize(96, 64);
const QColor kPhotoColour(200, 40, 40);
// A JPEG keeps a plain colour this close.
constexpr int kColourTolerance = 12;

class OpenWithProgram : public SignedInProgram {
protected:
    // A file of the user's, which the user opens with the program.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = QDir(m_files.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
        return path;
    }

    QString writePhoto(const QString &name) {
        QImage photo(kPhotoSize, QImage::Format_RGB32);
        photo.fill(kPhotoColour);
        const QString path = QDir(m_files.path()).filePath(name);
        EXPECT_TRUE(photo.save(path, "JPEG")) << path.toStdString();
        return path;
    }

    QRect headerArea() const {
        const QRect list = listArea();
        return QRect(list.topLeft(), QSize(list.width(), kHeaderHeight));
    }

    bool inShareMode(const QString &name) { return shows(kShareTitle, name, headerArea()); }

    // Picks the chat `chat` (a number: the program knows no names) among
    // those the share mode offers, and sends the share to it: the notice
    // says it went, and the main header is back.
    void sendShareTo(const QString &chat, const QString &name) {
        const QString send = QStringLiteral("Send");
        ASSERT_TRUE(clickPhraseUntil(chat, name + QStringLiteral("_pick"),
                                     [&] { return shows(send, name + QStringLiteral("_picked")); }, listArea()))
            << "picking " << chat.toStdString() << " offered no send button";
        const auto button = waitForPhrase(send, name + QStringLiteral("_picked"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(noticeAfter([&] { clickAt(button->center()); }, {kSent}, name + QStringLiteral("_sent")))
            << "no notice that the share went";
        EXPECT_TRUE(waitForScreen([&] { return !inShareMode(name + QStringLiteral("_done")); }))
            << "the share mode stayed after sending";
    }

    // Waits until the contact has received `count` messages from the user.
    std::vector<test::SimulatedDevice::Received> waitForMessages(std::size_t contactIndex, std::size_t count) {
        std::vector<test::SimulatedDevice::Received> messages;
        test::waitUntil([&] { return (messages = receivedFromUser(contactIndex)).size() >= count; }, kScreenLimit);
        return messages;
    }

    // The file the relay holds at `url`, as the receiving phone opens it
    // with the message's key.
    std::optional<QByteArray> openedUpload(const std::optional<QString> &url, const QByteArray &key) {
        const QString prefix = relay().restBase() + QStringLiteral("/api/uploads/");
        if (!url || !url->startsWith(prefix)) return std::nullopt;
        for (const auto &file : relay().uploads()) {
            if (file.name != url->mid(prefix.size())) continue;
            try {
                return CryptoUtils::decryptBytes(file.data, key);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    static const test::SimulatedDevice::Received *
    withFile(const std::vector<test::SimulatedDevice::Received> &messages, const QString &fileName) {
        for (const auto &message : messages)
            if (message.fileName == fileName) return &message;
        return nullptr;
    }

    QTemporaryDir m_files;
};

TEST_F(OpenWithProgram, FilesOpenedWithTheProgramAreSharedToTheChatsTheUserPicks) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    const auto &petra = contacts()[0];
    const auto &marek = contacts()[1];
    const QString photo = writePhoto(QStringLiteral("sunset.jpg"));
    const QByteArray notesText = "Bring the slides and the tickets.\n";
    const QString notes = writeFile(QStringLiteral("notes.txt"), notesText);
    const QByteArray budgetText = "item;amount\nrent;1200\n";
    writeFile(QStringLiteral("budget.csv"), budgetText);

    // Started with two files: the main screen enters its share mode.
    ASSERT_NO_FATAL_FAILURE(startAgain({photo, notes}));
    ASSERT_TRUE(waitForScreen([&] { return inShareMode(QStringLiteral("program_open_with_share_mode")); }))
        << "the files named at the start brought no share mode";
    // The header offers "Select all" once the chats to pick from have loaded.
    EXPECT_TRUE(waitForPhrase(kSelectAll, QStringLiteral("program_open_with_share_mode"), headerArea()));
    ASSERT_NO_FATAL_FAILURE(sendShareTo(petra.phone, QStringLiteral("program_open_with_first")));

    // Petra's phone receives the photo and the file, each opened with its
    // message's key: the photo as a JPEG of its size and colour, the text
    // file byte for byte under its name.
    const auto toPetra = waitForMessages(0, 2);
    ASSERT_EQ(toPetra.size(), 2u) << "Petra did not receive the photo and the file";
    const test::SimulatedDevice::Received *photoMessage = nullptr;
    for (const auto &message : toPetra)
        if (message.imageUrl) photoMessage = &message;
    ASSERT_TRUE(photoMessage) << "no photo among Petra's messages";
    const auto photoBytes = openedUpload(photoMessage->imageUrl, photoMessage->contentKey);
    ASSERT_TRUE(photoBytes) << "the photo could not be opened";
    QBuffer photoBuffer;
    photoBuffer.setData(*photoBytes);
    const QImage received = QImageReader(&photoBuffer, "jpeg").read();
    ASSERT_EQ(received.size(), kPhotoSize);
    const QColor centre = received.pixelColor(received.rect().center());
    EXPECT_NEAR(centre.red(), kPhotoColour.red(), kColourTolerance);
    EXPECT_NEAR(centre.green(), kPhotoColour.green(), kColourTolerance);
    EXPECT_NEAR(centre.blue(), kPhotoColour.blue(), kColourTolerance);
    const auto *notesMessage = withFile(toPetra, QStringLiteral("notes.txt"));
    ASSERT_TRUE(notesMessage) << "no file named notes.txt among Petra's messages";
    EXPECT_EQ(openedUpload(notesMessage->fileUrl, notesMessage->contentKey), notesText);

    // A second start in the files' folder, with a third file and one that is
    // not there, hands them to the running program and ends with 0; the
    // missing one is named in a notice and the share mode comes back for
    // the third.
    std::unique_ptr<QProcess> second;
    EXPECT_TRUE(noticeAfter(
        [&] {
            second = startProgramAt(test::programPath(), m_files.path(),
                                    {QStringLiteral("budget.csv"), QStringLiteral("minutes.pdf")});
        },
        {QStringLiteral("Not shared"), QStringLiteral("minutes.pdf")}, QStringLiteral("program_open_with_left_out")))
        << "no notice named the missing file";
    ASSERT_TRUE(test::waitUntil([&] { return second->state() == QProcess::NotRunning; }, kScreenLimit))
        << "the second start did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(waitForScreen([&] { return inShareMode(QStringLiteral("program_open_with_second_share_mode")); }))
        << "the forwarded file brought no share mode";
    ASSERT_NO_FATAL_FAILURE(sendShareTo(marek.phone, QStringLiteral("program_open_with_second")));

    const auto toMarek = waitForMessages(1, 1);
    const auto *budgetMessage = withFile(toMarek, QStringLiteral("budget.csv"));
    ASSERT_TRUE(budgetMessage) << "Marek did not receive budget.csv";
    EXPECT_EQ(openedUpload(budgetMessage->fileUrl, budgetMessage->contentKey), budgetText);
    // The photo, the notes and the budget went up; nothing for the missing file.
    EXPECT_EQ(relay().uploads().size(), 3u);
    EXPECT_EQ(receivedFromUser(0).size(), 2u) << "the second share reached Petra too";
}

} // namespace
} // namespace velorin::host
