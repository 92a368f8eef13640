#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/components/file_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velorin {
namespace {

double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The text inside `area` of `shot`: its ground, the area's most common
// colour, and how well it stands out on it: the contrast ratio between the
// ground and the pixel farthest from it (the core of a letter), 1 to 21.
struct TextOnGround {
    double groundLuminance;
    double contrast;
};

TextOnGround textIn(const QImage &shot, const QRect &area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000];
    const QRgb ground = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                            return a.second < b.second;
                        })->first;
    const double base = luminance(ground);
    double best = 1;
    for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it) {
        const double other = luminance(*it);
        best = std::max(best, (std::max(base, other) + 0.05) / (std::min(base, other) + 0.05));
    }
    return {base, best};
}

class FileDialogTest : public test::TempDirTest {
protected:
    FileDialogTest() {
        test::applyDarkTheme(root);
        root.resize(800, 720);
        root.show();
    }

    QWidget root;
};

// The labels, the list of files, the box of file types and the button of a
// file dialog on screen, each read off a picture of the dialog.
void expectReadable(QFileDialog *dialog) {
    const QString path = test::saveScreenshot(dialog, QStringLiteral("file_dialog_dark"));
    const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    QList<std::pair<std::string, QWidget *>> texts;
    for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel", "fileTypeCombo"})
        texts.append({name, dialog->findChild<QWidget *>(QLatin1String(name))});
    const auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(files, nullptr);
    texts.append({"the row of the file", files->viewport()});
    const auto *buttons = dialog->findChild<QDialogButtonBox *>();
    texts.append({"the Open button", buttons ? buttons->button(QDialogButtonBox::Open) : nullptr});
    for (const auto &[name, widget] : texts) {
        SCOPED_TRACE(name);
        ASSERT_NE(widget, nullptr);
        QRect area(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        // The file's row alone: the rest of the list is empty ground.
        if (widget == files->viewport()) area.setHeight(files->sizeHintForRow(0));
        const TextOnGround text = textIn(shot, area);
        EXPECT_GE(text.contrast, 4.5);
        EXPECT_LT(text.groundLuminance, 0.2) << "not on a dark ground";
    }
}

// Qt's own dialog, which runs where the desktop offers none, is drawn in the
// program's dark theme: with a file chosen in it, its labels, the file's
// row, the box of types and the Open button read light on dark.
TEST_F(FileDialogTest, TheLabelsTheFilesAndTheOpenButtonReadOnTheDarkTheme) {
    QFile file(tempPath(QStringLiteral("plan.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            shown = true;
            dialog->selectFile(file.fileName());
            // The folder is read on a thread of its own: the row comes later.
            const auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            EXPECT_TRUE(test::waitUntil([&] { return files && files->model()->rowCount(files->rootIndex()) > 0; }));
            expectReadable(dialog);
            dialog->reject();
        }
    });
    const QStringList chosen =
        chooseExistingFiles(&root, {QStringLiteral("Documents (*.pdf *.zip)")}, false, tempPath(QString()));
    EXPECT_TRUE(shown) << "no file dialog shown";
    EXPECT_TRUE(chosen.isEmpty()) << "a cancelled dialog chose files";
}

} // namespace
} // namespace velorin
