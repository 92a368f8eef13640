#include "ui/components/dialogs/dialog_title.h"
#include "ui/components/elided_label.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/components/plain_tool_tip.h"

#include "support/overlay_fixture.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

// The tallest a one-line name may show: drawn as markup, the hostile name
// below holds a picture 3600 pixels tall.
constexpr int kOneNameHeight = 400;

// A file name another party sent, made to look like markup: drawn as rich
// text it is bold and holds a tall picture from this computer.
class PlainTextTest : public test::OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        QImage tall(40, 3600, QImage::Format_RGB32);
        tall.fill(Qt::red);
        const QString picture = m_dir.filePath(QStringLiteral("tall.png"));
        ASSERT_TRUE(tall.save(picture));
        hostile = QStringLiteral("<b>x</b><img src=\"%1\">.pdf").arg(picture);
        ASSERT_TRUE(Qt::mightBeRichText(hostile));
    }

    // How tall a label that takes markup wherever it sees some, as Qt's
    // tooltip does, shows `text`.
    static int heightAsATooltip(const QString &text) {
        QLabel tip;
        tip.setText(text);
        return tip.sizeHint().height();
    }

    // What a reader of the rich text sees: every character of a plain text,
    // a picture as one object character.
    static QString readBack(const QString &richText) {
        QTextDocument document;
        document.setHtml(richText);
        return document.toPlainText();
    }

    QString hostile;

private:
    QTemporaryDir m_dir;
};

TEST_F(PlainTextTest, ATooltipShowsAReceivedNameAsTheCharactersItIs) {
    // As the PDF viewer's title, the chat header and the pinned bar show it,
    // when built with the name and when given it later.
    ElidedLabel built(hostile, &root);
    ElidedLabel given(QStringLiteral("Report.pdf"), &root);
    given.setFullText(hostile);
    for (const ElidedLabel *label : {&built, &given}) {
        const QString tip = label->toolTip();
        EXPECT_EQ(readBack(tip), hostile);
        EXPECT_LT(heightAsATooltip(tip), kOneNameHeight) << "the tooltip draws the picture";
    }
    EXPECT_EQ(readBack(plainToolTip(QStringLiteral("a & b  <i>c</i>"))), QStringLiteral("a & b  <i>c</i>"));
    EXPECT_TRUE(plainToolTip(QString()).isEmpty()) << "no text, no tooltip";

    QToolTip::showText(root.mapToGlobal(QPoint(40, 40)), built.toolTip(), &root);
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            test::saveScreenshot(widget, QStringLiteral("tooltip_of_a_received_name_with_markup"));
    QToolTip::hideText();
}

TEST_F(PlainTextTest, ALabelShowsAReceivedNameAsTheCharactersItIs) {
    const struct {
        const char *place;
        std::function<QLabel *()> label;
    } places[] = {
        {"a dialog's title", [&] { return dialogTitle(hostile, typo(), &root); }},
        {"a notice",
         [&] {
             host.showSnackbar({.text = hostile, .persistent = true});
             for (auto *label : root.findChildren<QLabel *>())
                 if (label->text() == hostile) return label;
             return static_cast<QLabel *>(nullptr);
         }},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.place);
        QLabel *label = place.label();
        ASSERT_NE(label, nullptr);
        EXPECT_LT(label->sizeHint().height(), kOneNameHeight) << "the label draws the picture";
    }
}

} // namespace
} // namespace velorin
