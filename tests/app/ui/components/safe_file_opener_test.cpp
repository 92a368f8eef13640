/*
 * Checks when a received file goes to its program and when a warning stands in its place. Each
 * test writes an empty file into a temporary folder, calls `open` with the file's path and a
 * separately given name, then reads the outcome, the paths the fake opener recorded and the dialog
 * or notice over the host. Fixture and opener share that fake, so its records add up over a test,
 * and a check that nothing was opened covers the test's earlier calls too.
 */
#include "support/fakes/fake_platform.h"
#include "support/overlay_fixture.h"
#include "support/shown_overlays.h"
#include "ui/components/safe_file_opener.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class SafeFileOpenerTest : public test::OverlayFixture {
protected:
    // The file closes as the local `QFile` goes out of scope. A failed creation is noted as a test
    // failure, but the path is returned all the same.
    QString received(const QString &name) {
        const QString path = QDir(m_folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // Matches the whole text of the button. Null means either no dialog or no such button, so
    // callers assert on it before they click.
    QPushButton *dialogButton(const QString &label) const {
        QWidget *dialog = test::topDialogContent(host);
        if (!dialog) return nullptr;
        for (auto *button : dialog->findChildren<QPushButton *>())
            if (button->text() == label) return button;
        return nullptr;
    }

    std::shared_ptr<test::FakeFileOpener> m_opener = std::make_shared<test::FakeFileOpener>();
    QTemporaryDir m_folder;
};

TEST_F(SafeFileOpenerTest, DocumentsPicturesSoundVideoTextAndArchivesOpenWithTheirProgram) {
    const SafeFileOpener opener(m_opener, &host, typo(), AppLocalizationsEn());
    for (const char *name : {"Report.PDF", "notes.docx", "photo.jpg", "voice.m4a", "clip.mp4", "readme.txt", "all.zip"}) {
        const QString path = received(QString::fromLatin1(name));
        EXPECT_EQ(opener.open(path, QString::fromLatin1(name), &root), SafeFileOpener::Outcome::opened) << name;
        EXPECT_EQ(m_opener->opened.constLast(), path);
    }
    // Asked once after all the names: a warning raised for one of them and left standing would
    // still be found here.
    EXPECT_EQ(test::topDialogContent(host), nullptr);
}

TEST_F(SafeFileOpenerTest, AFileThatCouldRunIsNeverOpenedAndItsFolderIsOffered) {
    const SafeFileOpener opener(m_opener, &host, typo(), AppLocalizationsEn());
    // A name with no extension at all is warned about like the known kinds of program.
    for (const char *name : {"x.exe", "y.desktop", "run.bat", "link.lnk", "app.js", "page.hta", "script.sh", "noext"}) {
        const QString path = received(QString::fromLatin1(name));
        EXPECT_EQ(opener.open(path, QString::fromLatin1(name), &root), SafeFileOpener::Outcome::warned) << name;
        EXPECT_TRUE(m_opener->opened.isEmpty()) << name;
        QPushButton *cancel = dialogButton(QStringLiteral("Cancel"));
        ASSERT_NE(cancel, nullptr) << name;
        // Dismissed within the round, so that the next name is judged by a warning of its own.
        cancel->click();
    }
    // The sender chose the name: a direction control in it must not turn the
    // program's name into a document's in the warning.
    const QString disguised = QString::fromUtf16(u"notes\u202Etxt.exe");
    EXPECT_EQ(opener.open(received(disguised), disguised, &root), SafeFileOpener::Outcome::warned);
    QWidget *warning = test::topDialogContent(host);
    ASSERT_NE(warning, nullptr);
    QStringList shown;
    // The labels are joined by line breaks, so the sentence is found whichever label holds it, but
    // not pieced together from two of them.
    for (const auto *label : warning->findChildren<QLabel *>()) shown.append(label->text());
    const QString texts = shown.join(QLatin1Char('\n'));
    // Drawn as it stands, the control would turn round what follows it, and “txt.exe” would read
    // as “exe.txt”. Its code in brackets keeps the true ending in sight.
    EXPECT_TRUE(texts.contains(QStringLiteral("“notes[U+202E]txt.exe” could run a program"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QChar(0x202E))) << "the direction control is in the warning";
    ASSERT_TRUE(test::pressDialogButton(host, QStringLiteral("Cancel")));
    const QString program = received(QStringLiteral("x.exe"));
    opener.open(program, QStringLiteral("x.exe"), &root);
    QPushButton *showFolder = dialogButton(QStringLiteral("Show in folder"));
    ASSERT_NE(showFolder, nullptr);
    showFolder->click();
    // One entry, the full path of the program itself rather than of its folder.
    EXPECT_EQ(m_opener->shownInFolder, QStringList{program});
    EXPECT_TRUE(m_opener->opened.isEmpty());
}

TEST_F(SafeFileOpenerTest, ASafeNameOverAPathThatCouldRunIsRefusedAsWell) {
    // The desktop may go by the file's own name: both must be safe.
    const SafeFileOpener opener(m_opener, &host, typo(), AppLocalizationsEn());
    // Here only the path is risky, while the name given beside it ends as a document's.
    EXPECT_EQ(opener.open(received(QStringLiteral("cached.desktop")), QStringLiteral("Report.pdf"), &root),
              SafeFileOpener::Outcome::warned);
    // The other way round: a harmless path under a program's name.
    EXPECT_EQ(opener.open(received(QStringLiteral("cached.pdf")), QStringLiteral("setup.exe"), &root),
              SafeFileOpener::Outcome::warned);
    EXPECT_TRUE(m_opener->opened.isEmpty());
}

TEST_F(SafeFileOpenerTest, AFileThatCouldNotBeOpenedIsTold) {
    // The name passes as a document's, so the call gets as far as the fake, and its refusal makes
    // the outcome `failed` rather than `warned`.
    m_opener->succeed = false;
    const SafeFileOpener opener(m_opener, &host, typo(), AppLocalizationsEn());
    EXPECT_EQ(opener.open(received(QStringLiteral("a.pdf")), QStringLiteral("a.pdf"), &root),
              SafeFileOpener::Outcome::failed);
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The file could not be opened."));
}

} // namespace
} // namespace velorin
