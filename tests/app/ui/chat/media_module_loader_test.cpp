#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/media/media_module_loader.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class MediaModuleLoaderTest : public test::TempDirTest {
protected:
    // The folder the build puts the program's module in, beside its app library.
    static QString programDataFolder() { return QFileInfo(test::appLibraryPath()).absolutePath(); }

    QString emptyFolder(const QString &name) {
        const QString folder = tempPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }
};

// The module file the program ships, loaded as the program loads it: it is
// not the copy linked into this test, and its objects work across the line.
TEST_F(MediaModuleLoaderTest, TheBuiltModuleLoadsFromTheFirstFolderThatHoldsItAndShowsAPdf) {
    QString error;
    MediaModule *module = MediaModuleLoader::loadFrom({emptyFolder(QStringLiteral("empty")), programDataFolder()}, &error);
    ASSERT_TRUE(module) << error.toStdString();
    EXPECT_NE(module, MediaModuleLoader::module());

    const QString pdf = tempPath(QStringLiteral("two.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 200), QStringLiteral("One"));
        writer.newPage();
        painter.drawText(QPointF(200, 200), QStringLiteral("Two"));
    }
    QWidget parent;
    std::unique_ptr<PdfPages> pages = module->createPdfPages(&parent);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->view()->parentWidget(), &parent);
    EXPECT_EQ(pages->open(pdf), PdfPages::Opened::ok);
    EXPECT_EQ(pages->pageCount(), 2);
    EXPECT_EQ(pages->open(tempPath(QStringLiteral("missing.pdf"))), PdfPages::Opened::unreadable);

    std::unique_ptr<MediaPlayback> sound = module->createPlayback(nullptr);
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->videoView());
    sound->setSource(QUrl::fromLocalFile(tempPath(QStringLiteral("a.ogg"))));
    EXPECT_EQ(sound->source(), QUrl::fromLocalFile(tempPath(QStringLiteral("a.ogg"))));
    std::unique_ptr<MediaPlayback> video = module->createPlayback(&parent);
    ASSERT_TRUE(video->videoView());
    EXPECT_EQ(video->videoView()->parentWidget(), &parent);
}

// A module left from another build is refused at its entry, so the app
// never calls into objects of another shape.
TEST_F(MediaModuleLoaderTest, TheModuleGivesNothingToALoaderOfAnotherVersion) {
    QLibrary library(QDir(programDataFolder()).filePath(QStringLiteral("libapp_media.so")));
    const auto entry = reinterpret_cast<MediaModuleEntry>(library.resolve(kMediaModuleEntry));
    ASSERT_TRUE(entry) << library.errorString().toStdString();
    EXPECT_EQ(entry(kMediaModuleAbiVersion + 1), nullptr);
    EXPECT_NE(entry(kMediaModuleAbiVersion), nullptr);
}

// Whatever stands where the module should be, the loader answers none with
// the reason, and never crashes.
TEST_F(MediaModuleLoaderTest, AFolderWithoutAWorkingModuleGivesNoneAndSaysWhy) {
    const QString empty = emptyFolder(QStringLiteral("empty"));
    const QString broken = emptyFolder(QStringLiteral("broken"));
    QFile garbage(QDir(broken).filePath(QStringLiteral("libapp_media.so")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is no library");
    garbage.close();
    const struct {
        const char *what;
        QStringList folders;
    } cases[] = {
        {"no folder", {}},
        {"a folder without the module", {empty}},
        {"a file that is no library", {broken}},
        {"neither", {empty, broken}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        QString error;
        EXPECT_EQ(MediaModuleLoader::loadFrom(entry.folders, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
        for (const QString &folder : entry.folders) EXPECT_TRUE(error.contains(folder)) << error.toStdString();
    }
}

// A start from a desktop entry or the login items runs in any working
// folder: the module is looked for beside the app library and the program,
// never relative to where the program was started.
TEST_F(MediaModuleLoaderTest, TheModuleIsLookedForBesideTheLibraryAndTheProgramNeverInTheWorkingFolder) {
    const QString elsewhere = emptyFolder(QStringLiteral("elsewhere"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    const QStringList folders = MediaModuleLoader::folders();
    QDir::setCurrent(before);
    ASSERT_EQ(folders.size(), 2) << folders.join(QLatin1Char(' ')).toStdString();
    for (const QString &folder : folders) {
        EXPECT_TRUE(QFileInfo(folder).isAbsolute()) << folder.toStdString();
        EXPECT_FALSE(folder.startsWith(elsewhere)) << folder.toStdString();
    }
    // This test links the library that holds the loader from the build's app folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(folders[0]).filePath(QStringLiteral("libapp_code.so"))));
    EXPECT_EQ(folders[1], QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
}

} // namespace
} // namespace velorin
