#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "ui/components/file_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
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

// How well the text inside `area` of `shot` stands out: the contrast ratio
// between the area's most common colour (its background) and the pixel
// farthest from it (the core of a letter), 1 to 21.
double textContrast(const QImage &shot, const QRect &area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000];
    const QRgb background = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first;
    const double base = luminance(background);
    double best = 1;
    for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it) {
        const double other = luminance(*it);
        best = std::max(best, (std::max(base, other) + 0.05) / (std::min(base, other) + 0.05));
    }
    return best;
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

// The labels and the button of a file dialog on screen, each read off a
// picture of the dialog.
void expectReadable(QFileDialog *dialog) {
    const QString path = test::saveScreenshot(dialog, QStringLiteral("file_dialog_dark"));
    const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    QList<QWidget *> texts;
    for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        texts << dialog->findChild<QLabel *>(QLatin1String(name));
    const auto *buttons = dialog->findChild<QDialogButtonBox *>();
    texts << static_cast<QWidget *>(buttons ? buttons->button(QDialogButtonBox::Open) : nullptr);
    for (QWidget *text : texts) {
        ASSERT_NE(text, nullptr);
        SCOPED_TRACE(text->objectName().isEmpty() ? std::string("the Open button") : text->objectName().toStdString());
        const QRect area(text->mapTo(dialog, QPoint(0, 0)), text->size());
        EXPECT_GE(textContrast(shot, area), 4.5);
        EXPECT_LT(luminance(shot.pixel(area.topLeft()) | 0xFF000000), 0.2) << "not on a dark ground";
    }
}

// Qt's own dialog, which runs where the desktop offers none, is drawn in the
// program's dark theme: its labels and its button read light on dark.
TEST_F(FileDialogTest, TheLabelsAndTheOpenButtonReadOnTheDarkTheme) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            shown = true;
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
